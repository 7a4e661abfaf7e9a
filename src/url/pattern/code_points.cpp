/*
 * Turns UTF-8 bytes into code points and back, and tests code points against the identifier rules
 * for names. Decoding goes through one function that puts U+FFFD in place of a malformed sequence;
 * the repair of a whole string first scans it and re-encodes it only when the scan finds damage.
 */
#include "url/pattern/code_points.h"

#include <unicode/uchar.h>

#include "url/utf8.h"

namespace url::pattern {

char32_t decode_code_point(std::string_view s, std::size_t& pos) noexcept {
  return url::decode_utf8_code_point(s, pos).value_or(U'\uFFFD');
}

// There is no range check, so `c` must be at most U+10FFFF. U+00E9 takes the second branch and
// becomes the bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_scalar_value_string(std::string_view s) {
  std::size_t pos = 0;
  bool valid = true;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t before = pos;
    const char32_t c = decode_code_point(s, pos);
    // A U+FFFD written out in the input takes three bytes and is valid; any other one came from a
    // failed decode.
    if (c == 0xFFFD && !(pos - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) {
      valid = false;
      break;
    }
  }
  if (valid) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  pos = 0;
  while (pos < s.size()) append_utf8(out, decode_code_point(s, pos));
  return out;
}

std::string quote_for_message(std::string_view s) {
  constexpr std::size_t kLimit = 80;
  if (s.size() <= kLimit) return "\"" + std::string(s) + "\"";
  // Starting at 77 leaves room for the three dots; the loop then backs off continuation bytes.
  std::size_t cut = kLimit - 3;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(s.substr(0, cut)) + "...\"";
}

bool is_valid_name_code_point(char32_t c, bool first) noexcept {
  if (c == '$' || c == '_') return true;
  if (c < 0x80) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9');
  }
  const auto u = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(u, UCHAR_ID_START) != 0;
  // The two joiners, U+200C and U+200D, are allowed only after the first code point.
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(u, UCHAR_ID_CONTINUE) != 0;
}

}  // namespace url::pattern
