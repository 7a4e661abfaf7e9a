// The URL record's getters, setters and serialisers.
#include "url/url.h"

#include <array>
#include <charconv>
#include <cstring>

#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/url_record.h"

namespace url {

// Holds a URL as one serialised string plus offsets into it, so that reading a component is a
// slice without parsing. A change goes the other way: UrlRecord::from() unpacks the string into
// separate components, a setter alters them, directly or by running the parser from a chosen
// state, and store() writes the string and its offsets afresh. The string_view getters point into
// that string, so a view taken before a change must not be used after it. validate() uses the same
// round trip to prove that string and offsets agree.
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
  // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
  // warn when a new enumerator lacks a case.
  return "Overflow";
}

// Switching on the length first leaves at most two string comparisons. The match is
// case-sensitive, so the scheme must already be lower-case: "HTTP" gives nullopt.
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

// "file" is tested by name because it is special yet has no default port. Any scheme added to
// default_port() therefore becomes special too.
bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "file" || default_port(scheme).has_value();
}

// --- Components ----------------------------------------------------------------------

namespace {
// Does no bounds check: begin <= end <= s.size() must hold, as an end below begin would wrap to a
// huge length.
std::string_view slice(const std::string& s, std::size_t begin, std::size_t end) noexcept {
  return std::string_view(s.data() + begin, end - begin);
}
}  // namespace

std::string_view Url::scheme() const noexcept { return slice(href_, 0, scheme_end_); }
std::string_view Url::username() const noexcept {
  return slice(href_, username_begin_, username_end_);
}
std::string_view Url::password() const noexcept {
  return slice(href_, password_begin_, password_end_);
}
HostKind Url::host_kind() const noexcept { return host_kind_; }
std::optional<std::string_view> Url::host_serialized() const noexcept {
  if (host_kind_ == HostKind::None) return std::nullopt;
  return slice(href_, host_begin_, host_end_);
}
std::optional<std::uint16_t> Url::port_number() const noexcept { return port_; }
bool Url::has_opaque_path() const noexcept { return opaque_path_; }
// fragment_begin_ lies after the "#", hence the - 1. In "a:/b?c#d" the query begins at 5 and the
// fragment at 7, so the slice is [5, 6), "c". A bare "?" gives an empty query, not nullopt.
std::optional<std::string_view> Url::query() const noexcept {
  if (query_begin_ == kNone) return std::nullopt;
  return slice(href_, query_begin_, fragment_begin_ == kNone ? href_.size() : fragment_begin_ - 1);
}
std::optional<std::string_view> Url::fragment() const noexcept {
  if (fragment_begin_ == kNone) return std::nullopt;
  return slice(href_, fragment_begin_, href_.size());
}
bool Url::is_special() const noexcept { return special_; }
bool Url::includes_credentials() const noexcept {
  return username_end_ != username_begin_ || password_end_ != password_begin_;
}
std::string_view Url::href_view() const noexcept { return href_; }
std::string_view Url::path_view() const noexcept { return slice(href_, path_begin_, path_end()); }

namespace {
// The largest port, 65535, has five digits, so the conversion cannot run out of room. to_chars
// writes no terminator; the returned pointer marks the end.
void append_port(std::string& out, std::uint16_t port) {
  char buf[8];
  const auto end = std::to_chars(buf, buf + sizeof buf, port).ptr;
  out.append(buf, end);
}
}  // namespace

// --- Record ----------------------------------------------------------------------------

UrlRecord UrlRecord::from(const Url& url) {
  UrlRecord r;
  r.scheme_ = url.scheme();
  r.username_ = url.username();
  r.password_ = url.password();
  // host_serialized() is nullopt for a null host and must not be dereferenced then.
  if (url.host_kind_ != HostKind::None) r.host_ = *url.host_serialized();
  r.host_kind_ = url.host_kind_;
  r.port_ = url.port_;
  r.opaque_path_ = url.opaque_path_;
  r.path_ = url.path_view();
  r.query_ = url.query();
  r.fragment_ = url.fragment();
  r.special_ = url.special_;
  return r;
}

// Works in two passes: the exact length is added up first, then the parts are written and each
// offset is noted as the writing reaches it. Both passes must count the same delimiters, so a
// change to one needs the same change in the other.
void UrlRecord::store(Url& url) const {
  char port_digits[8];
  std::size_t port_size = 0;
  if (port_)
    port_size = static_cast<std::size_t>(
        std::to_chars(port_digits, port_digits + sizeof port_digits, *port_).ptr - port_digits);
  const bool has_host = host_kind_ != HostKind::None;
  const bool credentials = includes_credentials();
  // Without this, a path whose first segment is empty would read back as a host.
  const bool dot_before_path = !has_host && !opaque_path_ && path_.size() > 1 && path_[1] == '/';
  const std::size_t size =
      scheme_.size() + 1 +
      (has_host ? 2 + username_.size() + (password_.empty() ? 0 : 1 + password_.size()) +
                      (credentials ? 1 : 0) + host_.size() + (port_ ? 1 + port_size : 0)
                : (dot_before_path ? 2 : 0)) +
      path_.size() + (query_ ? 1 + query_->size() : 0) + (fragment_ ? 1 + fragment_->size() : 0);
  // The old text is overwritten while the components are being copied in, so the record's
  // components must not be views into url.href_.
  url.href_.resize_and_overwrite(size, [&](char* out, std::size_t) {
    char* o = out;
    auto put = [&o](std::string_view part) {
      // An empty view may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (!part.empty()) std::memcpy(o, part.data(), part.size());
      o += part.size();
    };
    auto at = [&] { return static_cast<std::size_t>(o - out); };
    put(scheme_);
    url.scheme_end_ = at();
    *o++ = ':';
    if (has_host) {
      put("//");
      url.username_begin_ = at();
      put(username_);
      url.username_end_ = at();
      // The ":" belongs to neither component: it sits between username_end_ and password_begin_.
      // Without a password those two offsets are equal.
      if (!password_.empty()) *o++ = ':';
      url.password_begin_ = at();
      put(password_);
      url.password_end_ = at();
      if (credentials) *o++ = '@';
      url.host_begin_ = at();
      put(host_);
      url.host_end_ = at();
      if (port_) {
        *o++ = ':';
        put(std::string_view(port_digits, port_size));
      }
    } else {
      // Without a host the six offsets meet just after the scheme's ":", which makes each slice
      // empty. They are set before "/." is written, so that prefix belongs to no component: scheme
      // "a" with path "//b" gives "a:/.//b", offsets 2 and path_begin_ 4.
      url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
          url.host_begin_ = url.host_end_ = at();
      if (dot_before_path) put("/.");
    }
    url.path_begin_ = at();
    put(path_);
    // Resets what an earlier query left behind, since url may be an existing URL.
    url.query_begin_ = Url::kNone;
    if (query_) {
      *o++ = '?';
      url.query_begin_ = at();
      put(*query_);
    }
    url.fragment_begin_ = Url::kNone;
    if (fragment_) {
      *o++ = '#';
      url.fragment_begin_ = at();
      put(*fragment_);
    }
    return at();
  });
  url.port_ = port_;
  url.host_kind_ = host_kind_;
  url.opaque_path_ = opaque_path_;
  url.special_ = special_;
}

// --- Validation ----------------------------------------------------------------------

namespace {
constexpr bool is_scheme_code_point(char c, bool first) noexcept {
  if (c >= 'a' && c <= 'z') return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}
}  // namespace

std::expected<void, std::string> Url::validate() const {
  using Broken = std::unexpected<std::string>;
  const std::size_t size = href_.size();

  // Order and bounds come first: every slice taken below relies on them.
  if (scheme_end_ >= size || href_[scheme_end_] != ':')
    return Broken("the scheme does not end at a \":\"");
  // With the position after the ":" first and the size last, a chain that never decreases also
  // proves that each offset is in bounds. Equal neighbours are fine: they are empty components.
  const std::size_t chain[] = {scheme_end_ + 1, username_begin_, username_end_,
                               password_begin_, password_end_,   host_begin_,
                               host_end_,       path_begin_,     size};
  for (std::size_t k = 1; k < std::size(chain); ++k)
    if (chain[k - 1] > chain[k]) return Broken("the component offsets are out of order");
  // The offset must be strictly past path_begin_ because the "?" takes a byte; otherwise
  // path_end() could fall before the path. An offset equal to size is an empty query at the end.
  if (query_begin_ != kNone &&
      (query_begin_ <= path_begin_ || query_begin_ > size || href_[query_begin_ - 1] != '?'))
    return Broken("the query does not follow a \"?\" after the path");
  if (fragment_begin_ != kNone &&
      (fragment_begin_ <= (query_begin_ != kNone ? query_begin_ : path_begin_) ||
       fragment_begin_ > size || href_[fragment_begin_ - 1] != '#'))
    return Broken("the fragment does not follow a \"#\" after the path and query");

  // The offsets are the ones the components give: serialising them afresh lands every
  // delimiter ("//", ":", "@", the port, "/." before a path starting "//") where it is.
  Url again;
  UrlRecord::from(*this).store(again);
  const auto offsets = [](const Url& u) {
    return std::array{u.scheme_end_,   u.username_begin_, u.username_end_, u.password_begin_,
                      u.password_end_, u.host_begin_,     u.host_end_,     u.path_begin_,
                      u.query_begin_,  u.fragment_begin_};
  };
  if (again.href_ != href_)
    return Broken("re-serialising the components gives \"" + again.href_ + "\"");
  if (offsets(again) != offsets(*this))
    return Broken("re-serialising the components moves a component offset");

  // What the components hold.
  for (const char c : href_)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return Broken("the serialisation holds a byte outside printable ASCII");
  const std::string_view scheme = this->scheme();
  // A new URL's scheme is empty; a parsed one is never.
  for (std::size_t k = 0; k < scheme.size(); ++k)
    if (!is_scheme_code_point(scheme[k], k == 0))
      return Broken("the scheme is not a lower-case scheme");
  // The flag is a stored copy of this answer, so whatever changes the scheme must update it too.
  if (special_ != is_special_scheme(scheme))
    return Broken("the special flag does not match the scheme");
  const std::string_view path = path_view();
  if (path.find_first_of("?#") != std::string_view::npos)
    return Broken("the path holds a \"?\" or \"#\"");
  if (const auto q = query(); q && q->find('#') != std::string_view::npos)
    return Broken("the query holds a \"#\"");
  // The conditional binds more loosely than || and &&, so each arm is a complete test. An opaque
  // path is like "x" in "mailto:x"; other paths are empty or begin with "/".
  if (opaque_path_ ? host_kind_ != HostKind::None || path.starts_with('/')
                   : !path.empty() && path.front() != '/')
    return Broken(opaque_path_ ? "an opaque path with a host or starting with \"/\""
                               : "a path that does not start with \"/\"");
  if (special_ && (host_kind_ == HostKind::None || path.empty()))
    return Broken("a special URL without a host or a path");

  if (host_kind_ == HostKind::None) {
    if (includes_credentials() || port_) return Broken("credentials or a port without a host");
    return {};
  }
  const std::string_view host = slice(href_, host_begin_, host_end_);
  if (host_kind_ == HostKind::Empty || scheme == "file") {
    if (includes_credentials() || port_)
      return Broken("credentials or a port on a URL that cannot have them");
  }
  // port_ is tested first because two empty optionals compare equal: a scheme without a default
  // port and a URL without a port would otherwise be reported.
  if (port_ && port_ == default_port(scheme)) return Broken("the scheme's default port is kept");
  if (host_kind_ == HostKind::Empty) {
    if (!host.empty()) return Broken("an empty host that is not empty");
    // Only "file" and non-special schemes may have an empty host.
    if (special_ && scheme != "file") return Broken("an empty host on a special URL");
    return {};
  }
  // The host must be a fixed point of the parser: the same kind and the same text must come back.
  // Non-special schemes pass true as the second argument, special ones false.
  std::string reparsed;
  const auto kind = detail::parse_host(host, !special_, reparsed);
  if (!kind || *kind != host_kind_ || reparsed != host)
    return Broken("the host is not what the host parser makes of it");
  return {};
}

// --- Getters -------------------------------------------------------------------------

std::string Url::href() const { return href_; }

std::string Url::origin() const {
  const std::string_view scheme = this->scheme();
  if (scheme == "blob") {
    const auto inner = parse(path_view());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || scheme == "file") return "null";
  // Scheme, "://" and host[:port] are one piece of the serialisation unless credentials
  // sit between them.
  if (!includes_credentials()) return std::string(slice(href_, 0, path_begin_));
  std::string out(scheme);
  out += "://";
  out += slice(href_, host_begin_, path_begin_);
  return out;
}

std::string Url::protocol() const { return std::string(slice(href_, 0, scheme_end_ + 1)); }

std::string Url::host() const {
  // Needed for more than speed: in "a:/.//b" the bytes before path_begin_ include "/.", which
  // would otherwise be returned as the host.
  if (host_kind_ == HostKind::None) return {};
  return std::string(slice(href_, host_begin_, path_begin_));
}

std::string Url::hostname() const {
  return host_kind_ == HostKind::None ? std::string{}
                                      : std::string(slice(href_, host_begin_, host_end_));
}

std::string Url::port() const {
  std::string out;
  if (port_) append_port(out, *port_);
  return out;
}

std::string Url::pathname() const { return std::string(path_view()); }

std::string Url::search() const {
  const auto q = query();
  if (!q || q->empty()) return {};
  // Steps back one byte to take in the "?", which query() leaves out.
  return std::string(slice(href_, query_begin_ - 1, query_begin_ + q->size()));
}

std::string Url::hash() const {
  const auto f = fragment();
  if (!f || f->empty()) return {};
  return std::string(slice(href_, fragment_begin_ - 1, href_.size()));
}

// --- Setters -------------------------------------------------------------------------

namespace {
bool cannot_have_username_password_or_port(HostKind kind, std::string_view scheme) {
  return kind == HostKind::None || kind == HostKind::Empty || scheme == "file";
}
}  // namespace

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // Gives a bare "http" the ":" that ends a scheme. A value that already has one merely gains
  // another.
  input += ':';
  (void)parse_with_override(input, State::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_or_port(host_kind_, scheme())) return;
  UrlRecord r = UrlRecord::from(*this);
  r.username_.clear();
  // Encoding keeps the value from introducing delimiters: "a@b" is stored as "a%40b". "%" is not
  // in this set, so a value already holding "%40" is not encoded twice.
  detail::append_percent_encoded(r.username_, value, detail::kUserinfoSet);
  r.store(*this);
}

// An empty value removes the password together with its ":", and the "@" as well if there is no
// username, since store() writes those only when needed.
void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_or_port(host_kind_, scheme())) return;
  UrlRecord r = UrlRecord::from(*this);
  r.password_.clear();
  detail::append_percent_encoded(r.password_, value, detail::kUserinfoSet);
  r.store(*this);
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
  if (cannot_have_username_password_or_port(host_kind_, scheme())) return;
  // An empty value means no port, so the URL falls back to its scheme's default.
  if (value.empty()) {
    UrlRecord r = UrlRecord::from(*this);
    r.port_.reset();
    r.store(*this);
    return;
  }
  (void)parse_with_override(value, State::Port);
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  UrlRecord r = UrlRecord::from(*this);
  // The old path is dropped before parsing, so the new value replaces it. The record is stored
  // whatever the parse returns, and store() adds "/." if a URL without a host now has a path such
  // as "//b".
  r.path_.clear();
  (void)detail::parse_record_with_override(r, value, State::PathStart);
  r.store(*this);
}

namespace {
// Spaces that end an opaque path survive only while a query or fragment follows. Once both are
// gone they would end the whole URL, and parsing that text again would strip them. Clearing the
// query of "a:b  ?q" therefore leaves "a:b", but with a fragment still present the spaces stay.
void strip_trailing_spaces_from_opaque_path(UrlRecord& r) {
  if (!r.opaque_path_ || r.query_ || r.fragment_) return;
  while (!r.path_.empty() && r.path_.back() == ' ') r.path_.pop_back();
}
}  // namespace

void Url::set_search(std::string_view value) {
  UrlRecord r = UrlRecord::from(*this);
  if (value.empty()) {
    // Must come before the strip, which does nothing while a query is set.
    r.query_.reset();
    strip_trailing_spaces_from_opaque_path(r);
  } else {
    if (value.front() == '?') value.remove_prefix(1);
    // Makes the query empty rather than null, so a value of "?" leaves a "?" in href() although
    // search() returns "".
    r.query_.emplace();
    (void)detail::parse_record_with_override(r, value, State::Query);
  }
  r.store(*this);
}

void Url::set_hash(std::string_view value) {
  UrlRecord r = UrlRecord::from(*this);
  if (value.empty()) {
    // As in set_search(), the reset has to precede the strip, which checks for a fragment.
    r.fragment_.reset();
    strip_trailing_spaces_from_opaque_path(r);
  } else {
    if (value.front() == '#') value.remove_prefix(1);
    r.fragment_.emplace();
    (void)detail::parse_record_with_override(r, value, State::Fragment);
  }
  r.store(*this);
}

std::expected<Url, ParseError> LastParsed::parse(std::string_view text) {
  // Testing url_ first matters before anything is stored: text_ is then empty and would match an
  // empty input. The caller gets a copy, so changing it leaves the kept URL alone.
  if (url_ && text_ == text) return *url_;
  auto parsed = url::parse(text);
  if (parsed) {
    // Clearing url_ before text_ changes keeps the new text from ever being paired with the old
    // URL. A failed parse skips this block, so the previous pair remains usable.
    url_.reset();  // stays unset should a copy below throw
    text_.assign(text);
    url_ = *parsed;
  }
  return parsed;
}

}  // namespace url
