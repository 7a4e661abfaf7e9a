#include "url/pattern/code_points.h"

#include <unicode/uchar.h>

namespace url::pattern {

char32_t decode_code_point(std::string_view s, std::size_t& pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  if (len != 0 && pos + len <= s.size()) {
    bool ok = true;
    for (std::size_t i = 1; i < len && ok; ++i) {
      const auto b = static_cast<unsigned char>(s[pos + i]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      pos += len;
      return cp;
    }
  }
  ++pos;
  return 0xFFFD;
}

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
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(u, UCHAR_ID_CONTINUE) != 0;
}

}  // namespace url::pattern
