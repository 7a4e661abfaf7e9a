// UTF-8 checks and the Encoding Standard's UTF-8 decode with replacement, on byte strings.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// True when input is well-formed UTF-8 (no surrogates, no overlong forms, <= U+10FFFF).
bool is_valid_utf8(std::string_view input) noexcept;

// Returns input with every ill-formed subsequence replaced by U+FFFD, exactly as the
// Encoding Standard's UTF-8 decoder does (one U+FFFD per maximal ill-formed subpart).
std::string replace_invalid_utf8(std::string_view input);

constexpr bool is_ascii(std::string_view input) noexcept {
  for (unsigned char c : input)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace url::detail
