// The JSON library's error messages as pages see them.
#pragma once

#include <string>
#include <string_view>

namespace json_engine {

// An exception's what() without the library's "[json.exception.<kind>.<n>] " prefix, e.g.
// "syntax error while parsing value - unexpected end of input; expected '[', '{', or a
// literal". Other texts are returned unchanged.
std::string strip_json_exception_prefix(std::string_view what);

}  // namespace json_engine
