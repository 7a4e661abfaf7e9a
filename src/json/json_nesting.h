// A nesting limit for the JSON texts pages send.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace json_engine {

// The parser copes with any depth, but a parsed value is copied, written out and walked
// recursively afterwards (event payloads, menu items): a text nested a million deep would
// overflow the stack. Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t kMaxJsonNesting = 128;

// The parse error for a text whose arrays and objects nest deeper than kMaxJsonNesting, in
// the parser's own form ("parse error at line 1, column 129: ..."), at the bracket that goes
// too deep; nullopt otherwise. Only brackets outside strings count; anything else wrong with
// the text is left to the parser.
std::optional<std::string> json_nesting_error(std::string_view text);

}  // namespace json_engine
