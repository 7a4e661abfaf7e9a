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
#include <charconv>
#include <cstring>
#include <string>

#include "url/host_parser.h"
#include "url/parser_testing.h"
#include "url/percent_encoding.h"
#include "url/url.h"
#include "url/url_record.h"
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
// Bytes, not bools: four of them are or-ed together without branches (scan).
using Delimiters = std::array<std::uint8_t, 256>;
constexpr Delimiters delimiters(std::string_view chars) {
  Delimiters d{};
  for (unsigned char c : chars) d[c] = 1;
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

// Whether the scheme state would find a scheme: an ASCII alpha, scheme code points, ":".
bool has_scheme(std::string_view input) noexcept {
  if (input.empty() || !is_ascii_alpha(input[0])) return false;
  for (std::size_t i = 1; i < input.size(); ++i) {
    const char c = input[i];
    if (c == ':') return true;
    if (!is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

// The input as the parser reads it: without leading and trailing C0 controls and spaces
// (unless a state override is given), without tabs and newlines, and well-formed UTF-8. A
// copy is made only when one of the last two steps changes something.
class PreparedInput {
 public:
  PreparedInput(std::string_view input, bool trim);
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;
  std::string_view view() const noexcept { return in_; }

 private:
  std::string owned_;
  std::string_view in_;
};

PreparedInput::PreparedInput(std::string_view input, bool trim) {
  if (trim) {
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
    // One table load and one OR per byte.
    static constexpr auto kKind = [] {
      std::array<std::uint8_t, 256> t{};
      t['\t'] = t['\n'] = t['\r'] = 1;
      for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
      return t;
    }();
    std::uint8_t kinds = 0;
    for (unsigned char c : input) kinds |= kKind[c];
    has_tab_or_newline = (kinds & 1) != 0;
    ascii = (kinds & 2) == 0;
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
}

class Parser {
 public:
  Parser(std::string_view input, const UrlComponentsView* base, UrlRecord& url,
         std::optional<State> state_override)
      : in_(input),
        n_(static_cast<std::ptrdiff_t>(input.size())),
        base_(base),
        url_(url),
        override_(state_override) {}

  std::expected<void, ParseError> run();

 private:
  int at(std::ptrdiff_t i) const noexcept {
    return i < n_ ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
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

  std::string_view in_;
  std::ptrdiff_t n_ = 0;
  const UrlComponentsView* base_;
  UrlRecord& url_;
  std::optional<State> override_;
  std::string buffer_;
};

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

namespace {

// What the fast path does with a byte of a component: copy it (0), percent-encode it (1),
// end the component there (2), or give the input to the full parser (3: tab, newline and
// the backslash, which the full parser reads differently). Bytes of 0x80 and above (4) are
// encoded once the input is known to be well-formed UTF-8.
enum : std::uint8_t { kCopy = 0, kEncode = 1, kEnd = 2, kBail = 3, kNonAscii = 4, kDot = 5 };
using FastTable = std::array<std::uint8_t, 256>;
constexpr FastTable fast_table(detail::EncodeSet set, std::string_view end) {
  FastTable t{};
  for (int c = 0; c < 256; ++c)
    if (detail::in_encode_set(static_cast<unsigned char>(c), set)) t[c] = kEncode;
  for (unsigned char c : end) t[c] = kEnd;
  for (unsigned char c : std::string_view("\t\n\r\\")) t[c] = kBail;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kNonAscii;
  return t;
}
constexpr FastTable kFastPath = fast_table(detail::kPathSet, "/?#");
// The whole path in one run: "/" is copied, and "." and "%" (kDot), which may begin a dot
// segment, stop the run when they start a segment.
constexpr FastTable fast_path_run_table() {
  FastTable t = fast_table(detail::kPathSet, "?#");
  t['.'] = t['%'] = kDot;
  return t;
}
constexpr FastTable kFastPathRun = fast_path_run_table();
constexpr FastTable kFastQuery = fast_table(detail::kSpecialQuerySet, "#");
constexpr FastTable kFastFragment = fast_table(detail::kFragmentSet, "");

// A host byte as the fast path copies it (ASCII upper case lower-cased), or 0 for a byte
// that ends the host: a forbidden domain code point (NUL among them) or non-ASCII.
constexpr std::array<char, 256> build_fast_host_map() {
  std::array<char, 256> t{};
  for (int c = 1; c < 0x80; ++c)
    if (!detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      t[c] = to_lower(static_cast<char>(c));
  return t;
}
constexpr std::array<char, 256> kFastHostMap = build_fast_host_map();
constexpr std::array<std::uint8_t, 256> build_fast_host_stop() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kFastHostMap[c] == 0 ? 1 : 0;
  return t;
}
constexpr std::array<std::uint8_t, 256> kFastHostStop = build_fast_host_stop();

constexpr bool ends_authority(char c) noexcept { return c == '/' || c == '?' || c == '#'; }

std::uint64_t word(const char* bytes) noexcept {
  std::uint64_t w;
  std::memcpy(&w, bytes, 8);
  return w;
}

}  // namespace

// The common cases written straight into the serialisation in one pass over the input: a
// special URL other than file with "//", a plain ASCII domain or IPv4 host and no
// credentials; and, against such a base, a reference that starts with "//", "/", "?", "#"
// or a path segment. The input is the caller's, trimmed of leading and trailing C0 controls
// and spaces but with tabs and newlines still in it. Anything else (every input that fails
// included) is left to the full parser: run() then returns false and the URL is to be
// discarded.
class FastParser {
 public:
  FastParser(std::string_view input, Url& url) : s_(input.data()), n_(input.size()), url_(url) {}
  // An absolute URL. A base URL changes nothing for the inputs taken here: with the base's
  // scheme the "//" leads to the same authority state as without.
  bool run();
  // A reference without a scheme, against a special base other than file.
  bool run_relative(const Url& base);

 private:
  static constexpr std::size_t kFail = static_cast<std::size_t>(-1);
  // The serialisation is at most this much longer than the input (and the part taken from a
  // base), or the full parser takes over: the room covers the "/" of an empty path, an IPv4
  // address written longer than it was given, and a few percent-encoded bytes.
  static constexpr std::size_t kSlack = 24;

  // From the host on; the scheme and "://" are in out already and s_[i_] is the host's start.
  std::size_t authority(char* out, std::uint16_t default_port_number);
  // The path from s_[i_], then query and fragment. The last byte written is the "/" before
  // the first segment, or s_[i_] is.
  std::size_t path(char* out, std::size_t path_begin);
  std::size_t query_and_fragment(char* out);
  enum class Stop : std::uint8_t { kEnd, kFail, kDotSegment };
  // Copies or encodes s_[i_...] by the table up to a byte marked kEnd, or a kDot byte that
  // starts a segment.
  Stop component(const FastTable& table);
  // There is room for what is left of the input plus `extra` bytes.
  bool room(std::size_t extra) const noexcept {
    return static_cast<std::size_t>(end_ - o_) >= n_ - i_ + extra;
  }
  template <class Write>
  bool write_into_href(std::size_t capacity, Write write);

  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  char* o_ = nullptr;
  char* end_ = nullptr;
  bool utf8_checked_ = false;
  Url& url_;
};

FastParser::Stop FastParser::component(const FastTable& table) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Locals, not members: stores through a char pointer would otherwise force every member
  // to be reloaded after each byte.
  const auto* s = reinterpret_cast<const unsigned char*>(s_);
  const std::size_t n = n_;
  std::size_t i = i_;
  char* o = o_;
  Stop stop = Stop::kEnd;
  while (true) {
    // Eight plain bytes at a time; room() holds throughout, so a copy the size of the input
    // it consumes always fits.
    while (i + 8 <= n && !(table[s[i]] | table[s[i + 1]] | table[s[i + 2]] | table[s[i + 3]] |
                           table[s[i + 4]] | table[s[i + 5]] | table[s[i + 6]] | table[s[i + 7]])) {
      std::memcpy(o, s + i, 8);
      o += 8;
      i += 8;
    }
    std::uint8_t kind = kCopy;
    while (i < n && (kind = table[s[i]]) == kCopy) *o++ = static_cast<char>(s[i++]);
    if (i == n || kind == kEnd) break;
    if (kind == kDot) {
      if (o[-1] == '/') {
        stop = Stop::kDotSegment;
        break;
      }
      *o++ = static_cast<char>(s[i++]);
      continue;
    }
    if (kind == kBail || static_cast<std::size_t>(end_ - o) < n - i + 2) {
      stop = Stop::kFail;
      break;
    }
    if (kind == kNonAscii && !utf8_checked_) {
      if (!detail::is_valid_utf8(std::string_view(s_, n_))) {
        stop = Stop::kFail;
        break;
      }
      utf8_checked_ = true;
    }
    const unsigned char byte = s[i++];
    o[0] = '%';
    o[1] = kHex[byte >> 4];
    o[2] = kHex[byte & 0xF];
    o += 3;
  }
  i_ = i;
  o_ = o;
  return stop;
}

std::size_t FastParser::authority(char* out, std::uint16_t default_port_number) {
  const char* s = s_;
  const std::size_t n = n_;
  std::size_t i = i_;
  if (i >= n || s[i] == '/' || s[i] == '\\') return kFail;
  const auto host_begin = static_cast<std::size_t>(o_ - out);
  url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ =
      url_.host_begin_ = host_begin;

  // Host: copied lower-cased up to the first byte that may not stay in it, which must then
  // be the host's end.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const std::size_t host_input_begin = i;
  {
    char* o = o_;
    // Eight bytes at a time while none ends the host; those are ASCII, and adding to each
    // byte carries into no other, so the upper-case letters are found (and get 0x20) in
    // one word operation.
    const auto& stop = kFastHostStop;
    while (i + 8 <= n && !(stop[u[i]] | stop[u[i + 1]] | stop[u[i + 2]] | stop[u[i + 3]] |
                           stop[u[i + 4]] | stop[u[i + 5]] | stop[u[i + 6]] | stop[u[i + 7]])) {
      const std::uint64_t w = word(s + i);
      constexpr std::uint64_t kEach = 0x0101010101010101ULL;
      const std::uint64_t upper =
          ((w + kEach * (0x80 - 'A')) ^ (w + kEach * (0x80 - 'Z' - 1))) & (kEach * 0x80);
      const std::uint64_t lower = w | (upper >> 2);
      std::memcpy(o, &lower, 8);
      o += 8;
      i += 8;
    }
    char mapped;
    while (i < n && (mapped = kFastHostMap[u[i]]) != 0) *o++ = mapped, ++i;
    o_ = o;
  }
  if (i == host_input_begin) return kFail;
  if (i < n && s[i] != ':' && !ends_authority(s[i])) return kFail;
  const std::string_view host(out + host_begin, i - host_input_begin);
  // An "xn--" label is Punycode that IDNA processing must validate.
  for (auto pos = host.find("xn--"); pos != std::string_view::npos;
       pos = host.find("xn--", pos + 1))
    if (pos == 0 || host[pos - 1] == '.') return kFail;
  i_ = i;
  url_.host_kind_ = HostKind::Domain;
  if (detail::ends_in_a_number(host)) {
    const auto ipv4 = detail::parse_ipv4(host);
    if (!ipv4) return kFail;
    std::string dotted;
    detail::serialize_ipv4(*ipv4, dotted);
    o_ = out + host_begin;
    if (!room(dotted.size())) return kFail;
    std::memcpy(o_, dotted.data(), dotted.size());
    o_ += dotted.size();
    url_.host_kind_ = HostKind::Ipv4;
  }
  url_.host_end_ = static_cast<std::size_t>(o_ - out);

  // Port, without leading zeros and omitted when it is the scheme's default.
  url_.port_.reset();
  if (i < n && s[i] == ':') {
    const std::size_t digits = ++i;
    std::uint32_t port = 0;
    while (i < n && is_ascii_digit(s[i])) {
      port = port * 10 + static_cast<std::uint32_t>(s[i] - '0');
      if (port > 65535) return kFail;
      ++i;
    }
    if (i < n && !ends_authority(s[i])) return kFail;
    if (i > digits && port != default_port_number) {
      url_.port_ = static_cast<std::uint16_t>(port);
      // ":" and the digits take no more room than the input they come from.
      *o_++ = ':';
      o_ = std::to_chars(o_, end_, port).ptr;
    }
  }
  i_ = i;

  // An input without a path gets "/".
  const auto path_begin = static_cast<std::size_t>(o_ - out);
  if (i_ == n || s[i_] != '/') {
    url_.path_begin_ = path_begin;
    if (!room(1)) return kFail;
    *o_++ = '/';
    url_.query_begin_ = url_.fragment_begin_ = Url::kNone;
    return query_and_fragment(out);
  }
  return path(out, path_begin);
}

std::size_t FastParser::path(char* out, std::size_t path_begin) {
  const std::size_t n = n_;
  url_.path_begin_ = path_begin;
  while (true) {
    const Stop stop = component(kFastPathRun);
    if (stop == Stop::kFail) return kFail;
    if (stop == Stop::kEnd) break;
    // A segment that starts with "." or "%" is read on its own and checked.
    char* const segment_start = o_ - 1;
    if (component(kFastPath) == Stop::kFail) return kFail;
    const std::string_view segment(segment_start + 1,
                                   static_cast<std::size_t>(o_ - segment_start - 1));
    const bool slash_follows = i_ < n && s_[i_] == '/';
    if (is_double_dot_segment(segment)) {
      o_ = segment_start;
      // Shortening the path drops its last segment.
      while (o_ > out + path_begin && *--o_ != '/') {
      }
    } else if (is_single_dot_segment(segment)) {
      o_ = segment_start;
    } else {
      continue;
    }
    // A dot segment is at least as long as the "/" written in its place.
    if (!slash_follows) *o_++ = '/';
  }
  url_.query_begin_ = url_.fragment_begin_ = Url::kNone;
  return query_and_fragment(out);
}

// The caller has set both offsets (to kNone, or to the base's where its part is kept).
std::size_t FastParser::query_and_fragment(char* out) {
  const std::size_t n = n_;
  if (i_ < n && s_[i_] == '?') {
    *o_++ = '?';
    ++i_;
    url_.query_begin_ = static_cast<std::size_t>(o_ - out);
    if (component(kFastQuery) == Stop::kFail) return kFail;
  }
  if (i_ < n && s_[i_] == '#') {
    *o_++ = '#';
    ++i_;
    url_.fragment_begin_ = static_cast<std::size_t>(o_ - out);
    if (component(kFastFragment) == Stop::kFail) return kFail;
  }
  url_.opaque_path_ = false;
  url_.special_ = true;
  return static_cast<std::size_t>(o_ - out);
}

template <class Write>
bool FastParser::write_into_href(std::size_t capacity, Write write) {
  bool done = false;
  url_.href_.resize_and_overwrite(capacity, [&](char* out, std::size_t room) {
    o_ = out;
    end_ = out + room;
    const std::size_t size = write(out);
    done = size != kFail;
    return done ? size : 0;
  });
  return done;
}

bool FastParser::run() {
  // Scheme: one of the special schemes but file, so between 2 and 5 letters, then "://".
  // Anything else is turned away before the buffer is allocated. "https://" and "http://"
  // are recognised eight bytes at once (OR-ing 0x20 into a letter lower-cases it and makes
  // no other byte a lower-case letter).
  char scheme[8] = {};
  std::size_t letters = 0;
  std::uint16_t default_port_number = 0;
  if (n_ > 8) {
    const std::uint64_t w = word(s_);
    if ((w | word("\x20\x20\x20\x20\x20\0\0\0")) == word("https://")) {
      letters = 5;
      default_port_number = 443;
    } else if (((w & word("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0")) | word("\x20\x20\x20\x20\0\0\0\0")) ==
               word("http://\0")) {
      letters = 4;
      default_port_number = 80;
    }
    if (letters != 0) std::memcpy(scheme, letters == 5 ? "https://" : "http://\0", 8);
  }
  if (letters == 0) {
    while (letters < n_ && letters < 6 && is_ascii_alpha(s_[letters])) ++letters;
    if (letters < 2 || letters > 5 || letters + 3 >= n_ || s_[letters] != ':' ||
        s_[letters + 1] != '/' || s_[letters + 2] != '/')
      return false;
    for (std::size_t k = 0; k < letters; ++k) scheme[k] = to_lower(s_[k]);
    const auto port = default_port(std::string_view(scheme, letters));
    if (!port) return false;
    default_port_number = *port;
    std::memcpy(scheme + letters, "://", 3);
  }
  return write_into_href(n_ + kSlack, [&](char* out) {
    // Eight bytes fit: the input is at least that long and the room longer still.
    std::memcpy(out, scheme, 8);
    url_.scheme_end_ = letters;
    i_ = letters + 3;
    o_ = out + i_;
    return authority(out, default_port_number);
  });
}

bool FastParser::run_relative(const Url& base) {
  if (n_ == 0 || !base.special_ || base.opaque_path_ || base.scheme() == "file") return false;
  const char first = s_[0];
  const std::string& b = base.href_;
  if (first == '\\') return false;
  if (first == '/' && n_ > 1 && (s_[1] == '/' || s_[1] == '\\')) {
    // "//host...": the base's scheme with a new authority.
    if (s_[1] == '\\') return false;
    const std::size_t scheme_end = base.scheme_end_;
    return write_into_href(n_ + kSlack + scheme_end + 1, [&](char* out) {
      std::memcpy(out, b.data(), scheme_end + 1);
      std::memcpy(out + scheme_end + 1, "//", 2);
      url_.scheme_end_ = scheme_end;
      o_ = out + scheme_end + 3;
      i_ = 2;
      return authority(out, *default_port(base.scheme()));
    });
  }
  // Everything up to the part the reference replaces is the base's.
  std::size_t keep;
  if (first == '/') {
    keep = base.path_begin_;
  } else if (first == '?') {
    keep = base.path_end();
  } else if (first == '#') {
    keep = base.fragment_begin_ != Url::kNone ? base.fragment_begin_ - 1 : b.size();
  } else {
    // A path segment replaces the base path's last segment.
    keep = base.path_end();
    while (keep > base.path_begin_ && b[keep - 1] != '/') --keep;
    if (keep == base.path_begin_) return false;
  }
  return write_into_href(n_ + kSlack + keep, [&](char* out) {
    std::memcpy(out, b.data(), keep);
    url_.scheme_end_ = base.scheme_end_;
    url_.username_begin_ = base.username_begin_;
    url_.username_end_ = base.username_end_;
    url_.password_begin_ = base.password_begin_;
    url_.password_end_ = base.password_end_;
    url_.host_begin_ = base.host_begin_;
    url_.host_end_ = base.host_end_;
    url_.host_kind_ = base.host_kind_;
    url_.port_ = base.port_;
    o_ = out + keep;
    i_ = 0;
    if (first == '/') return path(out, keep);
    if (first != '?' && first != '#') return path(out, base.path_begin_);
    url_.path_begin_ = base.path_begin_;
    url_.query_begin_ = first == '#' ? base.query_begin_ : Url::kNone;
    url_.fragment_begin_ = Url::kNone;
    return query_and_fragment(out);
  });
}

namespace detail {

std::expected<void, ParseError> parse_record_with_override(UrlRecord& record,
                                                           std::string_view input,
                                                           State state_override) {
  const PreparedInput prepared(input, false);
  Parser parser(prepared.view(), nullptr, record, state_override);
  return parser.run();
}

}  // namespace detail

std::expected<void, ParseError> Url::parse_with_override(std::string_view input,
                                                         State state_override) {
  if ((state_override == State::Host || state_override == State::Hostname) && opaque_path_)
    return std::unexpected(ParseError::SetHostOnCannotBeABaseUrl);
  // These states read the base URL, and an override has none.
  if (state_override == State::NoScheme || state_override == State::Relative ||
      state_override == State::RelativeSlash || state_override == State::SpecialRelativeOrAuthority)
    return std::unexpected(ParseError::RelativeUrlWithoutBase);
  UrlRecord record = UrlRecord::from(*this);
  // Starting in the opaque path state makes the path opaque, whatever it was before.
  if (state_override == State::OpaquePath) record.opaque_path_ = true;
  const auto result = detail::parse_record_with_override(record, input, state_override);
  record.store(*this);
  return result;
}

namespace {

std::string_view trim_c0_control_or_space(std::string_view input) noexcept {
  while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front())))
    input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back())))
    input.remove_suffix(1);
  return input;
}

// On a trimmed input. False leaves url to be overwritten.
bool parse_fast(std::string_view input, const Url* base, Url& url) {
  if (FastParser(input, url).run()) return true;
  return base && !has_scheme(input) && FastParser(input, url).run_relative(*base);
}

// On a trimmed input; a success replaces everything url held.
std::expected<void, ParseError> parse_full(std::string_view input, const Url* base, Url& url) {
  const PreparedInput prepared(input, false);
  // The record is scaffolding for the serialisation only. One per thread keeps its strings'
  // capacity from one parse to the next; one that grew large is let go.
  thread_local UrlRecord record;
  record.clear();
  std::optional<UrlComponentsView> base_view;
  if (base) base_view.emplace(*base);
  Parser parser(prepared.view(), base_view ? &*base_view : nullptr, record, std::nullopt);
  auto result = parser.run();
  if (result) record.store(url);
  if (record.capacity() > 4096) record = UrlRecord{};
  return result;
}

}  // namespace

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  // The URL is built in the result itself, which saves moving it there afterwards.
  std::expected<Url, ParseError> result;
  input = trim_c0_control_or_space(input);
  if (parse_fast(input, base, *result)) return result;
  if (auto r = parse_full(input, base, *result); !r) result = std::unexpected(r.error());
  return result;
}

namespace testing {

std::expected<Url, ParseError> parse_with_state_machine(std::string_view input, const Url* base) {
  Url url;
  if (auto r = parse_full(trim_c0_control_or_space(input), base, url); !r)
    return std::unexpected(r.error());
  return url;
}

std::optional<Url> parse_with_fast_path(std::string_view input, const Url* base) {
  Url url;
  if (!parse_fast(trim_c0_control_or_space(input), base, url)) return std::nullopt;
  return url;
}

}  // namespace testing

std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base);
  if (!base_url) return std::unexpected(base_url.error());
  return parse(input, &*base_url);
}

}  // namespace url
