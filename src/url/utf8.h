// UTF-8 checks and the Encoding Standard's UTF-8 decode with replacement, on byte strings.
#pragma once

#include <cstddef>
#include <optional>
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

namespace url {

// Decodes the well-formed UTF-8 sequence at `pos` and moves `pos` past it. At an ill-formed
// byte it returns nullopt and moves one byte on, so a caller's loop always advances; callers
// choose what an ill-formed byte stands for.
std::optional<char32_t> decode_utf8_code_point(std::string_view input, std::size_t& pos) noexcept;

}  // namespace url
