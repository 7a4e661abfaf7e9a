// WHATWG URL: the parsed record, its getters and setters, and the basic URL parser.
//
// This header is the contract between the parser and its users (URL patterns, the access
// check, the navigation policy, the bridge). Add to it freely; change an existing signature
// only together with every caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace url {

// Why a parse failed. The names are the ones users of this program see (start-up reports
// them verbatim), so keep error_name() in step with this list.
enum class ParseError : std::uint8_t {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

// "EmptyHost", "IdnaError", ... exactly as the enumerator is spelled.
std::string_view error_name(ParseError error) noexcept;

// The states of the basic URL parser, named as the URL Standard names them. Setters and
// URL-pattern canonicalisation start the parser in one of them (a state override).
enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

enum class HostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
 public:
  // --- Components as the URL Standard defines them -----------------------------------
  std::string_view scheme() const noexcept;    // "https", no ":"
  std::string_view username() const noexcept;  // percent-encoded, may be empty
  std::string_view password() const noexcept;  // percent-encoded, may be empty
  HostKind host_kind() const noexcept;         // None when the host is null
  // The host serialised as the standard does (domain, dotted IPv4, bracketed IPv6,
  // opaque host, or empty); nullopt when the host is null.
  std::optional<std::string_view> host_serialized() const noexcept;
  std::optional<std::uint16_t> port_number() const noexcept;  // nullopt: null port
  bool has_opaque_path() const noexcept;
  std::optional<std::string_view> query() const noexcept;     // without "?"
  std::optional<std::string_view> fragment() const noexcept;  // without "#"
  bool is_special() const noexcept;
  bool includes_credentials() const noexcept;

  // --- The URL API's getters (what `new URL(...)` in a page would report) ------------
  std::string href() const;      // the serialisation
  std::string origin() const;    // serialised origin, "null" for opaque origins
  std::string protocol() const;  // scheme + ":"
  std::string host() const;      // host[:port], "" when the host is null
  std::string hostname() const;  // host, "" when null
  std::string port() const;      // decimal, "" when null
  std::string pathname() const;  // path serialisation (opaque path as is)
  std::string search() const;    // "" or "?" + query (empty query gives "")
  std::string hash() const;      // "" or "#" + fragment (empty fragment gives "")
  // The same as href() and pathname(), without the copy; valid while the URL is unchanged.
  std::string_view href_view() const noexcept;
  std::string_view path_view() const noexcept;

  // --- The URL API's setters, following the standard's setter steps ------------------
  // They ignore invalid input as the standard says (the URL stays unchanged).
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // Runs the basic URL parser on this URL with a state override (the standard's
  // "basic URL parse input with url and state override"). A failure leaves the URL in
  // whatever state the standard's steps leave it; callers that need atomicity copy first.
  // Success includes the standard's early "return" without failure.
  // Two guards the standard leaves to the setters: Host and Hostname on a URL with an opaque
  // path fail with SetHostOnCannotBeABaseUrl, and the states that read a base URL (NoScheme,
  // Relative, RelativeSlash, SpecialRelativeOrAuthority) fail with RelativeUrlWithoutBase.
  // OpaquePath makes the path opaque. The scheme-state checks apply to a new URL too: its
  // empty scheme is not special, so "https:" with SchemeStart leaves a new URL unchanged.
  std::expected<void, ParseError> parse_with_override(std::string_view input, State state_override);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  // Checks the representation below against itself: the component offsets are in order
  // and inside the serialisation, the delimiters between components are where the offsets
  // say, the offsets are exactly the ones serialising the components afresh would give (so
  // two valid URLs with the same components have the same offsets), and the components
  // hold what a parse could produce (scheme syntax, printable ASCII only, a host the host
  // parser maps to itself, no default port, no credentials or port without a host, no "?"
  // or "#" in the path). The error names the first broken invariant. For tests and
  // debugging: it copies the URL and re-parses its host.
  std::expected<void, std::string> validate() const;

  // Representation is private to the parser (kept in url.cpp's world); the members below
  // are an implementation detail and may change without notice.
 private:
  friend class Parser;
  friend class FastParser;
  friend struct UrlRecord;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The serialisation, with every component a substring of it. A new URL has the empty
  // scheme and nothing else, which serialises as ":".
  std::string href_ = ":";
  std::size_t scheme_end_ = 0;  // the ":" after the scheme
  std::size_t username_begin_ = 1, username_end_ = 1;
  std::size_t password_begin_ = 1, password_end_ = 1;
  std::size_t host_begin_ = 1, host_end_ = 1;
  std::size_t path_begin_ = 1;
  std::size_t query_begin_ = kNone;     // after "?", kNone when the query is null
  std::size_t fragment_begin_ = kNone;  // after "#", kNone when the fragment is null
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool opaque_path_ = false;
  bool special_ = false;  // the scheme is one of the special schemes

  std::size_t path_end() const noexcept {
    if (query_begin_ != kNone) return query_begin_ - 1;
    if (fragment_begin_ != kNone) return fragment_begin_ - 1;
    return href_.size();
  }
};

// Parses input as a URL against an optional base (the standard's "URL parser", which
// includes the blob URL entry step only where a caller needs it: it does not here).
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);
std::expected<Url, ParseError> parse(std::string_view input, std::string_view base);

// The last text parsed (without a base) and its URL, for a caller that parses the same text
// again and again (nearly every request of a page carries the same address): that text gets
// a copy of the URL instead of a parse. A text that fails to parse is not kept.
class LastParsed {
 public:
  std::expected<Url, ParseError> parse(std::string_view text);

 private:
  std::string text_;
  std::optional<Url> url_;
};

// Default port of a special scheme ("http" -> 80); nullopt for other schemes and "file".
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
bool is_special_scheme(std::string_view scheme) noexcept;

// Domain to ASCII (UTS #46 with the URL Standard's flags). ASCII input without an "xn--"
// label never reaches ICU (lower-casing is all UTS #46 would do to it). Failures:
// IdnaError (UTS #46 error, or an empty result), InvalidDomainCharacter (a forbidden domain
// code point in the result). ICU refuses labels of 1000 or more code points (IdnaError).
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain,
                                                       bool be_strict = false);

}  // namespace url
