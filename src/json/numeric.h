// Small text rules shared by the request parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace json_engine {

// An unsigned 32-bit decimal number: an optional "+", then at least one ASCII digit, and no
// overflow. Nothing else is accepted (no "-", no spaces, no fraction).
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) noexcept;

// True when every byte is a tab or in 0x20..0x7E, the rule for reading a header as text.
bool is_visible_ascii(std::string_view text) noexcept;

// An HTTP token character: an ASCII letter or digit, or one of !#$%&'*+-.^_`|~. Header names,
// media types and their parameter names are tokens.
bool is_http_token_char(char c) noexcept;

// At least one character, every one a token character.
bool is_http_token(std::string_view text) noexcept;

}  // namespace json_engine
