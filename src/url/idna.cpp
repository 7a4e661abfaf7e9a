// Domain to ASCII: UTS #46 processing through ICU, with the options the URL Standard sets.
#include <array>

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include "url/host_parser.h"
#include "url/url.h"

namespace url {
namespace {

// The URL Standard turns CheckHyphens and VerifyDnsLength off unless strict; ICU always
// checks both and reports them as error bits, so those bits are ignored here.
constexpr std::uint32_t kLenientIgnored =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's UTS #46 object is immutable once opened and safe to share between threads.
const UIDNA* idna(bool be_strict) {
  static const UIDNA* const lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  static const UIDNA* const strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES |
                            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return be_strict ? strict : lenient;
}

// ASCII input without an "xn--" label needs no mapping beyond lower-casing: UTS #46 maps
// ASCII upper case to lower case and leaves every other ASCII byte alone when STD3 rules
// are off, and the Bidi and joiner rules cannot fire on ASCII. Writes the lower-cased
// domain to out and returns false when the domain needs ICU after all.
namespace fast_path {
enum : std::uint8_t { kNonAscii = 1, kForbidden = 2 };
constexpr std::array<std::uint8_t, 256> build_flags() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) t[c] |= kNonAscii;
    if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c))) t[c] |= kForbidden;
  }
  return t;
}
constexpr std::array<char, 256> build_lower() {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kFlags = build_flags();
inline constexpr std::array<char, 256> kLower = build_lower();
}  // namespace fast_path

bool lowercase_fast_path(std::string_view domain, std::string& out, bool* forbidden) {
  const std::size_t n = domain.size();
  out.resize(n);
  char* buffer = out.data();
  std::uint8_t flags = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    flags |= fast_path::kFlags[c];
    buffer[i] = fast_path::kLower[c];
  }
  if (flags & fast_path::kNonAscii) return false;
  // An "xn--" label is Punycode that ICU must validate.
  for (auto pos = out.find("xn--"); pos != std::string::npos; pos = out.find("xn--", pos + 1))
    if (pos == 0 || out[pos - 1] == '.') return false;
  *forbidden = (flags & fast_path::kForbidden) != 0;
  return true;
}

std::expected<std::string, ParseError> icu_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* processor = idna(be_strict);
  if (processor == nullptr || domain.size() > INT32_MAX / 4)
    return std::unexpected(ParseError::IdnaError);
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(ParseError::IdnaError);
    std::uint32_t errors = info.errors;
    if (!be_strict) errors &= ~kLenientIgnored;
    if (errors != 0) return std::unexpected(ParseError::IdnaError);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected(ParseError::IdnaError);
}

// True when the domain holds a right-to-left or Arabic-number code point, which makes it a
// "Bidi domain name" whose every label must satisfy the Bidi rule.
bool has_right_to_left(std::string_view domain) {
  const auto* s = reinterpret_cast<const uint8_t*>(domain.data());
  const auto length = static_cast<int32_t>(domain.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0x80) continue;
    const auto direction = u_charDirection(c);
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
        direction == U_ARABIC_NUMBER)
      return true;
  }
  return false;
}

// ICU's nameToASCII takes time quadratic in the number of labels it encodes, so a host with
// a hundred thousand labels would stall the caller for seconds. Long domains are therefore
// converted a few labels at a time. Labels are converted independently except for one
// domain-wide fact, whether the domain is a Bidi domain name; for such domains each chunk
// is led by a right-to-left label (U+05D0), whose output is then dropped, so that ICU applies
// the Bidi rule to the chunk's labels as it would in the whole domain.
constexpr std::size_t kLabelsPerChunk = 32;
constexpr std::string_view kBidiLead = "\xD7\x90.";
constexpr std::string_view kBidiLeadAscii = "xn--4db.";

std::expected<std::string, ParseError> icu_to_ascii_lenient(std::string_view domain) {
  std::size_t dots = 0;
  for (char c : domain) dots += c == '.';
  if (dots < 2 * kLabelsPerChunk) return icu_to_ascii(domain, false);
  const bool bidi = has_right_to_left(domain);
  std::string result;
  result.reserve(domain.size() * 2);
  std::string chunk_input;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    std::size_t seen = 0;
    while (end < domain.size() && !(domain[end] == '.' && ++seen == kLabelsPerChunk)) ++end;
    std::string_view chunk = domain.substr(start, end - start);
    if (bidi) {
      chunk_input.assign(kBidiLead);
      chunk_input.append(chunk);
      chunk = chunk_input;
    }
    auto converted = icu_to_ascii(chunk, false);
    if (!converted) return converted;
    std::string_view out = *converted;
    if (bidi) {
      if (!out.starts_with(kBidiLeadAscii)) return std::unexpected(ParseError::IdnaError);
      out.remove_prefix(kBidiLeadAscii.size());
    }
    result.append(out);
    if (end >= domain.size()) break;
    result += '.';
    start = end + 1;
  }
  return result;
}

}  // namespace

namespace detail {

std::expected<void, ParseError> domain_to_ascii_into(std::string_view domain, std::string& out) {
  bool forbidden = false;
  if (!lowercase_fast_path(domain, out, &forbidden)) {
    auto icu = icu_to_ascii_lenient(domain);
    if (!icu) return std::unexpected(icu.error());
    out = std::move(*icu);
    for (unsigned char c : out) forbidden |= is_forbidden_domain_code_point(c);
  }
  if (out.empty()) return std::unexpected(ParseError::IdnaError);
  if (forbidden) return std::unexpected(ParseError::InvalidDomainCharacter);
  return {};
}

}  // namespace detail

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  if (!be_strict) {
    if (auto r = detail::domain_to_ascii_into(domain, result); !r)
      return std::unexpected(r.error());
    return result;
  }
  return icu_to_ascii(domain, true);
}

}  // namespace url
