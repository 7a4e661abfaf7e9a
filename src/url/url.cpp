// The URL record's getters, setters and serialisers.
#include "url/url.h"

#include <charconv>

#include "url/percent_encoding.h"

namespace url {

std::string_view error_name(ParseError error) noexcept {
  switch (error) {
    case ParseError::EmptyHost:
      return "EmptyHost";
    case ParseError::IdnaError:
      return "IdnaError";
    case ParseError::InvalidPort:
      return "InvalidPort";
    case ParseError::InvalidIpv4Address:
      return "InvalidIpv4Address";
    case ParseError::InvalidIpv6Address:
      return "InvalidIpv6Address";
    case ParseError::InvalidDomainCharacter:
      return "InvalidDomainCharacter";
    case ParseError::RelativeUrlWithoutBase:
      return "RelativeUrlWithoutBase";
    case ParseError::RelativeUrlWithCannotBeABaseBase:
      return "RelativeUrlWithCannotBeABaseBase";
    case ParseError::SetHostOnCannotBeABaseUrl:
      return "SetHostOnCannotBeABaseUrl";
    case ParseError::Overflow:
      return "Overflow";
  }
  return "Overflow";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "file" || default_port(scheme).has_value();
}

// --- Components ----------------------------------------------------------------------

std::string_view Url::scheme() const noexcept { return scheme_; }
std::string_view Url::username() const noexcept { return username_; }
std::string_view Url::password() const noexcept { return password_; }
HostKind Url::host_kind() const noexcept { return host_kind_; }
std::optional<std::string_view> Url::host_serialized() const noexcept {
  if (host_kind_ == HostKind::None) return std::nullopt;
  return std::string_view(host_);
}
std::optional<std::uint16_t> Url::port_number() const noexcept { return port_; }
bool Url::has_opaque_path() const noexcept { return opaque_path_; }
std::optional<std::string_view> Url::query() const noexcept {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}
std::optional<std::string_view> Url::fragment() const noexcept {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}
bool Url::is_special() const noexcept { return special_; }
bool Url::includes_credentials() const noexcept { return !username_.empty() || !password_.empty(); }

namespace {
void append_port(std::string& out, std::uint16_t port) {
  char buf[8];
  const auto end = std::to_chars(buf, buf + sizeof buf, port).ptr;
  out.append(buf, end);
}
}  // namespace

// --- Getters -------------------------------------------------------------------------

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
              (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0) + 16);
  out += scheme_;
  out += ':';
  if (host_kind_ != HostKind::None) {
    out += "//";
    if (includes_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_;
    if (port_) {
      out += ':';
      append_port(out, *port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[1] == '/') {
    // Without this, a path whose first segment is empty would read back as a host.
    out += "/.";
  }
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || scheme_ == "file") return "null";
  std::string out = scheme_;
  out += "://";
  out += host_;
  if (port_) {
    out += ':';
    append_port(out, *port_);
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  if (host_kind_ == HostKind::None) return {};
  std::string out = host_;
  if (port_) {
    out += ':';
    append_port(out, *port_);
  }
  return out;
}

std::string Url::hostname() const { return host_kind_ == HostKind::None ? std::string{} : host_; }

std::string Url::port() const {
  std::string out;
  if (port_) append_port(out, *port_);
  return out;
}

std::string Url::pathname() const { return path_; }

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

// --- Setters -------------------------------------------------------------------------

namespace {
bool cannot_have_username_password_or_port(HostKind kind, std::string_view scheme) {
  return kind == HostKind::None || kind == HostKind::Empty || scheme == "file";
}
}  // namespace

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  input += ':';
  (void)parse_with_override(input, State::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_or_port(host_kind_, scheme_)) return;
  username_.clear();
  detail::append_percent_encoded(username_, value, detail::kUserinfoSet);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_or_port(host_kind_, scheme_)) return;
  password_.clear();
  detail::append_percent_encoded(password_, value, detail::kUserinfoSet);
}

// A failure part-way leaves what the steps before it set, as the standard's setters do
// (a host with an out-of-range port still changes the host).
void Url::set_host(std::string_view value) {
  if (opaque_path_) return;
  (void)parse_with_override(value, State::Host);
}

void Url::set_hostname(std::string_view value) {
  if (opaque_path_) return;
  (void)parse_with_override(value, State::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_username_password_or_port(host_kind_, scheme_)) return;
  if (value.empty()) {
    port_.reset();
    return;
  }
  (void)parse_with_override(value, State::Port);
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  path_.clear();
  (void)parse_with_override(value, State::PathStart);
}

namespace {
void strip_trailing_spaces_from_opaque_path(bool opaque, const std::optional<std::string>& query,
                                            const std::optional<std::string>& fragment,
                                            std::string& path) {
  if (!opaque || query || fragment) return;
  while (!path.empty() && path.back() == ' ') path.pop_back();
}
}  // namespace

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    strip_trailing_spaces_from_opaque_path(opaque_path_, query_, fragment_, path_);
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query_.emplace();
  (void)parse_with_override(value, State::Query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    strip_trailing_spaces_from_opaque_path(opaque_path_, query_, fragment_, path_);
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  fragment_.emplace();
  (void)parse_with_override(value, State::Fragment);
}

}  // namespace url
