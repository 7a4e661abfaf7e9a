// The URL Pattern tokenizer: splits a pattern string into tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace url::pattern {

enum class TokenType : std::uint8_t {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(...)", value without the parentheses
  Name,           // ":name", value without the ":"
  Char,           // any other code point
  EscapedChar,    // "\x", value without the backslash
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,
  InvalidChar,  // only under the lenient policy
};

// Strict: a malformed piece is an error. Lenient: it becomes an InvalidChar token (the
// constructor-string parser only needs to find component boundaries).
enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

struct Token {
  TokenType type;
  std::size_t index;       // byte offset of the token in the input
  std::string_view value;  // a view into the tokenized input
};

// The views in the result point into `input`, which must outlive them.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy);

}  // namespace url::pattern
