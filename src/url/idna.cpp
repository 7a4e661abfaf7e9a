// Domain to ASCII: UTS #46 processing through ICU, with the options the URL Standard sets.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include "url/host_parser.h"
#include "url/url.h"

namespace url {
namespace {

// The URL Standard turns CheckHyphens and VerifyDnsLength off unless strict; ICU always
// checks both and reports them as error bits, so those bits are ignored here.
constexpr std::uint32_t kLenientIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                          UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's UTS #46 object is immutable once opened and safe to share between threads.
const UIDNA* idna(bool be_strict) {
  static const UIDNA* const lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                         UIDNA_NONTRANSITIONAL_TO_ASCII |
                                         UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                     &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  static const UIDNA* const strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                         UIDNA_USE_STD3_RULES | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                         UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                     &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return be_strict ? strict : lenient;
}

// ASCII input without an "xn--" label needs no mapping beyond lower-casing: UTS #46 maps
// ASCII upper case to lower case and leaves every other ASCII byte alone when STD3 rules
// are off, and the Bidi and joiner rules cannot fire on ASCII.
bool lowercase_fast_path(std::string_view domain, std::string& out) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      const std::string_view label = domain.substr(label_start, i - label_start);
      if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
          label[2] == '-' && label[3] == '-')
        return false;
      label_start = i + 1;
      continue;
    }
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return false;
  }
  out.assign(domain);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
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

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  if (be_strict || !lowercase_fast_path(domain, result)) {
    auto icu = be_strict ? icu_to_ascii(domain, true) : icu_to_ascii_lenient(domain);
    if (!icu) return icu;
    result = std::move(*icu);
  }
  if (!be_strict) {
    if (result.empty()) return std::unexpected(ParseError::IdnaError);
    for (unsigned char c : result)
      if (detail::is_forbidden_domain_code_point(c))
        return std::unexpected(ParseError::InvalidDomainCharacter);
  }
  return result;
}

}  // namespace url
