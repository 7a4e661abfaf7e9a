// Code-point helpers shared by the pattern tokenizer, parsers and regex translation.
// Pattern inputs are UTF-8; positions are byte offsets that always fall on code-point
// boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace url::pattern {

// Decodes the code point at `pos` and moves `pos` past it. A malformed sequence decodes as
// U+FFFD and consumes one byte, so callers never loop forever and never read past the end.
char32_t decode_code_point(std::string_view s, std::size_t& pos) noexcept;

void append_utf8(std::string& out, char32_t c);

// The input as a scalar value string: malformed UTF-8 replaced by U+FFFD, as a page's
// USVString conversion would do. Returns the input unchanged when it is already valid.
std::string to_scalar_value_string(std::string_view s);

// "is a valid name code point": IdentifierStart for the first code point of a name,
// IdentifierPart for the rest (ECMAScript identifier rules, which include "$" and "_").
bool is_valid_name_code_point(char32_t c, bool first) noexcept;

// `s` in double quotes for an error message, shortened (at a code-point boundary) when
// long, so that a huge input does not make a huge message.
std::string quote_for_message(std::string_view s);

inline bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace url::pattern
