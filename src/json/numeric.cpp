/*
 * Checks short texts byte by byte, refusing at the first byte that breaks the rule.
 */
#include "json/numeric.h"

namespace json_engine {

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Tested after the sign is dropped, so a lone "+" is refused too.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value peaks at 42949672959 and the 64-bit arithmetic cannot
    // overflow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// An empty text passes here, unlike in is_http_token.
bool is_visible_ascii(std::string_view text) noexcept {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

bool is_http_token_char(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_http_token(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_http_token_char(c)) return false;
  return true;
}

}  // namespace json_engine
