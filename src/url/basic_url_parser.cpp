// The basic URL parser of the WHATWG URL Standard, state by state.
//
// The parser works on UTF-8 bytes. Every state decides on ASCII code points only, and every
// non-ASCII byte belongs to every percent-encode set, so handling a multi-byte code point one
// byte at a time gives the same result as handling it as one code point. Input that is not
// well-formed UTF-8 is first repaired the way the standard's UTF-8 decode repairs it.
//
// The path is kept serialised ("/a/b"): a list of segments maps one-to-one onto that form,
// since no segment contains "/". The empty list is "" and the list of one empty segment "/".
#include <array>
#include <cstring>
#include <string>

#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/url.h"
#include "url/utf8.h"

namespace url {
namespace {

constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alphanumeric(int c) noexcept {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char to_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr bool is_c0_control_or_space(unsigned char c) noexcept { return c <= 0x20; }
constexpr bool is_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

// A Windows drive letter: an ASCII alpha followed by ":" or "|" (normalized: ":" only).
constexpr bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
constexpr bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
constexpr bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_ascii(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != lower[i]) return false;
  return true;
}
bool is_single_dot_segment(std::string_view s) noexcept {
  return s == "." || iequals_ascii(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) noexcept {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.");
    case 6:
      return iequals_ascii(s, "%2e%2e");
    default:
      return false;
  }
}

// Byte sets that end a component, for the scans that take a whole component at once.
using Delimiters = std::array<bool, 256>;
constexpr Delimiters delimiters(std::string_view chars) {
  Delimiters d{};
  for (unsigned char c : chars) d[c] = true;
  return d;
}
constexpr Delimiters kAuthorityEnd = delimiters("/?#");
constexpr Delimiters kSpecialAuthorityEnd = delimiters("/?#\\");
constexpr Delimiters kHostEnd = delimiters("/?#:[");
constexpr Delimiters kSpecialHostEnd = delimiters("/?#:[\\");
constexpr Delimiters kPlainHostEnd = delimiters("/?#@:[");
constexpr Delimiters kSpecialPlainHostEnd = delimiters("/?#@:[\\");
constexpr Delimiters kPathEnd = delimiters("/?#");
constexpr Delimiters kSpecialPathEnd = delimiters("/?#\\");
constexpr Delimiters kOverridePathEnd = delimiters("/");
constexpr Delimiters kOverrideSpecialPathEnd = delimiters("/\\");

std::size_t scan(std::string_view in, std::size_t from, const Delimiters& end) noexcept {
  const std::size_t n = in.size();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  // Four bytes per step while none of them is a delimiter, then byte by byte.
  while (from + 4 <= n && !(end[s[from]] | end[s[from + 1]] | end[s[from + 2]] | end[s[from + 3]]))
    from += 4;
  while (from < n && !end[s[from]]) ++from;
  return from;
}

// A byte that ends a path segment, or one the path percent-encode set encodes.
using SegmentTable = std::array<std::uint8_t, 256>;
constexpr SegmentTable segment_table(const Delimiters& end) {
  SegmentTable t{};
  for (int c = 0; c < 256; ++c) {
    if (detail::in_encode_set(static_cast<unsigned char>(c), detail::kPathSet)) t[c] = 1;
    if (end[c]) t[c] = 2;
  }
  return t;
}
constexpr SegmentTable kSegment = segment_table(kPathEnd);
constexpr SegmentTable kSpecialSegment = segment_table(kSpecialPathEnd);
constexpr SegmentTable kOverrideSegment = segment_table(kOverridePathEnd);
constexpr SegmentTable kOverrideSpecialSegment = segment_table(kOverrideSpecialPathEnd);

// Appends one path segment, percent-encoded, to out; returns the index of the byte that
// ended it (or in.size()).
std::size_t append_segment(std::string_view in, std::size_t from, std::size_t run_start,
                           const SegmentTable& table, std::string& out) {
  const std::size_t n = in.size();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t run = run_start;
  std::size_t i = from;
  while (true) {
    while (i + 4 <= n && !(table[s[i]] | table[s[i + 1]] | table[s[i + 2]] | table[s[i + 3]]))
      i += 4;
    while (i < n && table[s[i]] == 0) ++i;
    if (i == n || table[s[i]] == 2) break;
    out.append(in.data() + run, i - run);
    detail::append_percent_encoded_byte(out, s[i]);
    run = ++i;
  }
  out.append(in.data() + run, i - run);
  return i;
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override)
      : base_(base), url_(url), override_(state_override) {
    prepare_input(input);
  }

  std::expected<void, ParseError> run();

 private:
  void prepare_input(std::string_view input);
  int at(std::ptrdiff_t i) const noexcept {
    return i < n_ ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
  }
  std::string_view remaining(std::ptrdiff_t p) const noexcept {
    return p + 1 < n_ ? in_.substr(static_cast<std::size_t>(p + 1)) : std::string_view{};
  }
  std::string_view from(std::ptrdiff_t p) const noexcept {
    return p < n_ ? in_.substr(static_cast<std::size_t>(p)) : std::string_view{};
  }
  void set_scheme(std::string_view scheme) {
    url_.scheme_.assign(scheme);
    url_.special_ = is_special_scheme(scheme);
  }
  std::expected<void, ParseError> set_host_from(std::string_view input) {
    // Without an override a failure discards the URL, so the host is parsed in place;
    // a setter's URL must keep its old host when the new one fails.
    if (!override_) {
      const auto kind = detail::parse_host(input, !url_.special_, url_.host_);
      if (!kind) return std::unexpected(kind.error());
      url_.host_kind_ = *kind;
      return {};
    }
    std::string serialized;
    const auto kind = detail::parse_host(input, !url_.special_, serialized);
    if (!kind) return std::unexpected(kind.error());
    url_.host_ = std::move(serialized);
    url_.host_kind_ = *kind;
    return {};
  }
  void set_empty_host() {
    url_.host_.clear();
    url_.host_kind_ = HostKind::Empty;
  }
  void shorten_path();
  void copy_base_host() {
    url_.host_ = base_->host_;
    url_.host_kind_ = base_->host_kind_;
  }

  std::string owned_;
  std::string_view in_;
  std::ptrdiff_t n_ = 0;
  const Url* base_;
  Url& url_;
  std::optional<State> override_;
  std::string buffer_;
};

void Parser::prepare_input(std::string_view input) {
  if (!override_) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front())))
      input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back())))
      input.remove_suffix(1);
  }
  // Tabs, newlines and non-ASCII bytes are rare; eight bytes at a time are checked for any
  // byte below 0x21 or above 0x7F (the last word overlapping the one before), and only then
  // is the input looked at byte by byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto plain_word = [&input](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, input.data() + at, 8);
    return (((word - kOnes * 0x21) | word) & kHighs) == 0;
  };
  bool plain = input.size() >= 8;
  for (std::size_t i = 0; plain && i + 8 <= input.size(); i += 8) plain = plain_word(i);
  if (plain) plain = plain_word(input.size() - 8);
  bool has_tab_or_newline = false;
  bool ascii = true;
  if (!plain) {
    for (char c : input) {
      has_tab_or_newline |= is_tab_or_newline(c);
      ascii &= static_cast<unsigned char>(c) < 0x80;
    }
  }
  if (has_tab_or_newline) {
    owned_.reserve(input.size());
    for (char c : input)
      if (!is_tab_or_newline(c)) owned_ += c;
    input = owned_;
  }
  if (!ascii && !detail::is_valid_utf8(input)) {
    owned_ = detail::replace_invalid_utf8(input);
    input = owned_;
  }
  in_ = input;
  n_ = static_cast<std::ptrdiff_t>(in_.size());
}

void Parser::shorten_path() {
  std::string& path = url_.path_;
  if (path.size() == 3 && url_.scheme_ == "file" &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
    return;
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) path.resize(slash);
}

std::expected<void, ParseError> Parser::run() {
  using enum State;
  State state = override_.value_or(SchemeStart);
  const bool has_override = override_.has_value();

  for (std::ptrdiff_t p = 0;; ++p) {
    int c = at(p);
    switch (state) {
      case SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_ += to_lower(static_cast<char>(c));
          state = Scheme;
        } else if (!has_override) {
          state = NoScheme;
          --p;
        } else {
          return std::unexpected(ParseError::RelativeUrlWithoutBase);
        }
        break;

      case Scheme: {
        const std::ptrdiff_t start = p;
        while (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') c = at(++p);
        buffer_.append(in_.data() + start, static_cast<std::size_t>(p - start));
        for (char& ch : buffer_) ch = to_lower(ch);
        if (c == ':') {
          const bool buffer_special = is_special_scheme(buffer_);
          if (has_override) {
            if (url_.special_ && !buffer_special) return {};
            if (!url_.special_ && buffer_special) return {};
            if ((url_.includes_credentials() || url_.port_) && buffer_ == "file") return {};
            if (url_.scheme_ == "file" && url_.host_kind_ == HostKind::Empty) return {};
          }
          url_.scheme_.swap(buffer_);
          url_.special_ = buffer_special;
          if (has_override) {
            if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
            return {};
          }
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = File;
          } else if (url_.special_ && base_ && base_->scheme_ == url_.scheme_) {
            state = SpecialRelativeOrAuthority;
          } else if (url_.special_) {
            state = SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = PathOrAuthority;
            ++p;
          } else {
            url_.opaque_path_ = true;
            url_.path_.clear();
            state = OpaquePath;
          }
        } else if (!has_override) {
          buffer_.clear();
          state = NoScheme;
          p = -1;
        } else {
          return std::unexpected(ParseError::RelativeUrlWithoutBase);
        }
        break;
      }

      case NoScheme:
        if (base_ == nullptr) return std::unexpected(ParseError::RelativeUrlWithoutBase);
        if (base_->opaque_path_ && c != '#')
          return std::unexpected(ParseError::RelativeUrlWithCannotBeABaseBase);
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.special_ = base_->special_;
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_.emplace();
          state = Fragment;
        } else if (base_->scheme_ != "file") {
          state = Relative;
          --p;
        } else {
          state = File;
          --p;
        }
        break;

      case SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = Relative;
          --p;
        }
        break;

      case PathOrAuthority:
        if (c == '/') {
          state = Authority;
        } else {
          state = Path;
          --p;
        }
        break;

      case Relative:
        url_.scheme_ = base_->scheme_;
        url_.special_ = base_->special_;
        if (c == '/') {
          state = RelativeSlash;
        } else if (url_.special_ && c == '\\') {
          state = RelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          copy_base_host();
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state = Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = Path;
            --p;
          }
        }
        break;

      case RelativeSlash:
        if (url_.special_ && (c == '/' || c == '\\')) {
          state = SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = Authority;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          copy_base_host();
          url_.port_ = base_->port_;
          state = Path;
          --p;
        }
        break;

      case SpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          state = SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = Authority;
          --p;
        }
        break;

      case Authority: {
        if (!has_override) {
          // Most authorities are a bare host: when the scan reaches the authority's end
          // without meeting "@", ":" or "[", the host is known without scanning it again.
          const auto end = scan(in_, static_cast<std::size_t>(p),
                                url_.special_ ? kSpecialPlainHostEnd : kPlainHostEnd);
          const int d = at(static_cast<std::ptrdiff_t>(end));
          if (d != '@' && d != ':' && d != '[') {
            const std::string_view host_input =
                in_.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p));
            if (url_.special_ && host_input.empty()) return std::unexpected(ParseError::EmptyHost);
            if (auto r = set_host_from(host_input); !r) return r;
            p = static_cast<std::ptrdiff_t>(end) - 1;
            state = PathStart;
            break;
          }
        }
        // Find where the authority ends; the last "@" before that splits off the userinfo.
        const auto end =
            static_cast<std::ptrdiff_t>(scan(in_, static_cast<std::size_t>(p),
                                             url_.special_ ? kSpecialAuthorityEnd : kAuthorityEnd));
        const std::string_view authority =
            in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        const auto at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
          // Every "@" but the last belongs to the userinfo and is encoded there.
          const std::string_view userinfo = authority.substr(0, at_sign);
          const auto colon = userinfo.find(':');
          const bool password_token_seen = colon != std::string_view::npos;
          detail::append_percent_encoded(url_.username_, userinfo.substr(0, colon),
                                         detail::kUserinfoSet);
          if (password_token_seen)
            detail::append_percent_encoded(url_.password_, userinfo.substr(colon + 1),
                                           detail::kUserinfoSet);
          if (at_sign + 1 == authority.size()) return std::unexpected(ParseError::EmptyHost);
          p += static_cast<std::ptrdiff_t>(at_sign) + 1;
        }
        state = Host;
        --p;
        break;
      }

      case Host:
      case Hostname: {
        if (has_override && url_.scheme_ == "file") {
          --p;
          state = FileHost;
          break;
        }
        // The whole host at once: up to a ":" outside brackets or the authority's end.
        const bool special = url_.special_;
        auto end = static_cast<std::ptrdiff_t>(
            scan(in_, static_cast<std::size_t>(p), special ? kSpecialHostEnd : kHostEnd));
        c = at(end);
        if (c == '[') {
          // Brackets hide ":" from the scan above, so a host with them is taken byte by byte.
          bool inside_brackets = false;
          while (true) {
            c = at(end);
            if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
            if (c == ':' && !inside_brackets) break;
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            ++end;
          }
        }
        const std::string_view host_input =
            in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        p = end;
        if (c == ':') {
          if (host_input.empty()) return std::unexpected(ParseError::EmptyHost);
          if (override_ == Hostname) return std::unexpected(ParseError::InvalidDomainCharacter);
          if (auto r = set_host_from(host_input); !r) return r;
          state = Port;
        } else {
          --p;
          if (url_.special_ && host_input.empty()) return std::unexpected(ParseError::EmptyHost);
          if (has_override && host_input.empty() && (url_.includes_credentials() || url_.port_))
            return std::unexpected(ParseError::EmptyHost);
          if (auto r = set_host_from(host_input); !r) return r;
          state = PathStart;
          if (has_override) return {};
        }
        break;
      }

      case Port: {
        std::ptrdiff_t end = p;
        std::uint32_t port = 0;
        while (is_ascii_digit(c = at(end))) {
          port = port * 10 + static_cast<std::uint32_t>(c - '0');
          if (port > 65535) return std::unexpected(ParseError::InvalidPort);
          ++end;
        }
        const bool has_digits = end > p;
        p = end;
        if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\') ||
            has_override) {
          if (has_digits) {
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            if (has_override) return {};
          }
          if (has_override) return std::unexpected(ParseError::InvalidPort);
          state = PathStart;
          --p;
        } else {
          return std::unexpected(ParseError::InvalidPort);
        }
        break;
      }

      case File:
        set_scheme("file");
        set_empty_host();
        if (c == '/' || c == '\\') {
          state = FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          copy_base_host();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state = Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(from(p))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = Path;
            --p;
          }
        } else {
          state = Path;
          --p;
        }
        break;

      case FileSlash:
        if (c == '/' || c == '\\') {
          state = FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            copy_base_host();
            const std::string_view base_path = base_->path_;
            if (!starts_with_windows_drive_letter(from(p)) && base_path.size() >= 3 &&
                (base_path.size() == 3 || base_path[3] == '/') &&
                is_normalized_windows_drive_letter(base_path.substr(1, 2)))
              url_.path_.append(base_path.substr(0, 3));
          }
          state = Path;
          --p;
        }
        break;

      case FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!has_override && is_windows_drive_letter(buffer_)) {
            // The buffer is kept: it becomes the first path segment.
            state = Path;
          } else if (buffer_.empty()) {
            set_empty_host();
            if (has_override) return {};
            state = PathStart;
          } else {
            if (auto r = set_host_from(buffer_); !r) return r;
            if (url_.host_ == "localhost") set_empty_host();
            if (has_override) return {};
            buffer_.clear();
            state = PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case PathStart:
        if (url_.special_) {
          state = Path;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url_.query_.emplace();
          state = Query;
        } else if (!has_override && c == '#') {
          url_.fragment_.emplace();
          state = Fragment;
        } else if (c != kEof) {
          state = Path;
          if (c != '/') --p;
        } else if (has_override && url_.host_kind_ == HostKind::None) {
          url_.path_ += '/';
        }
        break;

      case Path: {
        // One whole segment per visit: this state is always entered at a segment's start.
        std::string& path = url_.path_;
        const std::size_t segment_start = path.size();
        const bool path_was_empty = segment_start == 0;
        if (path_was_empty) path.reserve(static_cast<std::size_t>(n_ - p) + 1);
        // The "/" that starts the segment is usually the input byte just before it, copied
        // along with the segment.
        auto run_start = static_cast<std::size_t>(p);
        if (buffer_.empty() && p > 0 && in_[run_start - 1] == '/') {
          --run_start;
        } else {
          path += '/';
          path += buffer_;
          buffer_.clear();
        }
        const SegmentTable& table =
            has_override ? (url_.special_ ? kOverrideSpecialSegment : kOverrideSegment)
                         : (url_.special_ ? kSpecialSegment : kSegment);
        p = static_cast<std::ptrdiff_t>(
            append_segment(in_, static_cast<std::size_t>(p), run_start, table, path));
        c = at(p);
        const std::string_view segment = std::string_view(path).substr(segment_start + 1);
        const bool slash_follows = c == '/' || (url_.special_ && c == '\\');
        if (is_double_dot_segment(segment)) {
          path.resize(segment_start);
          shorten_path();
          if (!slash_follows) path += '/';
        } else if (is_single_dot_segment(segment)) {
          path.resize(segment_start);
          if (!slash_follows) path += '/';
        } else if (path_was_empty && is_windows_drive_letter(segment) && url_.scheme_ == "file") {
          path[segment_start + 2] = ':';
        }
        if (c == '?') {
          url_.query_.emplace();
          state = Query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state = Fragment;
        }
        break;
      }

      case OpaquePath: {
        std::ptrdiff_t end = p;
        while (end < n_ && in_[static_cast<std::size_t>(end)] != '?' &&
               in_[static_cast<std::size_t>(end)] != '#')
          ++end;
        detail::append_percent_encoded(
            url_.path_, in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
            detail::kC0ControlSet);
        p = end;
        c = at(p);
        // Spaces that end an opaque path are dropped, so that the serialisation, which
        // might otherwise end in them, parses back to the same URL.
        if (c == '?' || c == '#') {
          while (!url_.path_.empty() && url_.path_.back() == ' ') url_.path_.pop_back();
        }
        if (c == '?') {
          url_.query_.emplace();
          state = Query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state = Fragment;
        }
        break;
      }

      case Query: {
        std::ptrdiff_t end = n_;
        if (!has_override) {
          const auto hash = in_.find('#', static_cast<std::size_t>(p));
          if (hash != std::string_view::npos) end = static_cast<std::ptrdiff_t>(hash);
        }
        if (!url_.query_) url_.query_.emplace();
        detail::append_percent_encoded(
            *url_.query_,
            in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
            url_.special_ ? detail::kSpecialQuerySet : detail::kQuerySet);
        p = end;
        if (at(p) == '#') {
          url_.fragment_.emplace();
          state = Fragment;
        }
        break;
      }

      case Fragment:
        if (c != kEof) {
          if (!url_.fragment_) url_.fragment_.emplace();
          detail::append_percent_encoded(*url_.fragment_, from(p), detail::kFragmentSet);
          p = n_;
        }
        break;
    }
    if (p >= n_) break;
  }
  return {};
}

std::expected<void, ParseError> Url::parse_with_override(std::string_view input,
                                                         State state_override) {
  if ((state_override == State::Host || state_override == State::Hostname) && opaque_path_)
    return std::unexpected(ParseError::SetHostOnCannotBeABaseUrl);
  // These states read the base URL, and an override has none.
  if (state_override == State::NoScheme || state_override == State::Relative ||
      state_override == State::RelativeSlash || state_override == State::SpecialRelativeOrAuthority)
    return std::unexpected(ParseError::RelativeUrlWithoutBase);
  // Starting in the opaque path state makes the path opaque, whatever it was before.
  if (state_override == State::OpaquePath) opaque_path_ = true;
  Parser parser(input, nullptr, *this, state_override);
  return parser.run();
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  // The URL is built in the result itself, which saves moving it there afterwards.
  std::expected<Url, ParseError> result;
  Parser parser(input, base, *result, std::nullopt);
  if (auto r = parser.run(); !r) result = std::unexpected(r.error());
  return result;
}

std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base);
  if (!base_url) return std::unexpected(base_url.error());
  return parse(input, &*base_url);
}

}  // namespace url
