/*
 * Walks the text once, tracking bracket depth, string state and position, and stops at the first
 * bracket past the limit.
 */
#include "json/json_nesting.h"

namespace json_engine {

std::optional<std::string> json_nesting_error(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        // The byte after a backslash is passed over, so the quote in \" does not end the string.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting) {
        return "parse error at line " + std::to_string(line) + ", column " +
               std::to_string(column) +
               ": syntax error while parsing value - nesting deeper than " +
               std::to_string(kMaxJsonNesting) + " levels";
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // At depth 0 a stray closing bracket is ignored, as the unsigned depth would wrap.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace json_engine
