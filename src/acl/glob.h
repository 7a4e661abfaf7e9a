// Glob patterns over labels and URL texts.
//
// A glob is compiled once (when the access table or a scope is built) and matched many
// times. It always covers the whole text. Rules: "*" matches any run of characters, "/"
// included; "?" matches exactly one character (one UTF-8 code point); "[abc]", "[a-z]" and
// the negated "[!x]" / "[^x]" match one character of (or outside) the class; a "]" right
// after the opening "[" (or "[!", "[^") is a member, as is a "-" first or last; every other
// character, a leading "." and "\" included, matches itself, case-sensitively.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace acl {

class Glob {
 public:
  // Fails on an unclosed "[" or a reversed range such as "[z-a]".
  static std::expected<Glob, std::string> compile(std::string_view pattern);

  bool matches(std::string_view text) const noexcept;
  std::string_view text() const noexcept { return text_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind : std::uint8_t { Literal, AnyOne, AnyRun, Class } kind;
    // Literal: the bytes to match. Class: index of the first range and their count.
    std::string literal;
    std::uint32_t range_begin = 0;
    std::uint32_t range_count = 0;
    bool negated = false;
  };

  bool class_contains(const Token& token, char32_t c) const noexcept;

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

}  // namespace acl
