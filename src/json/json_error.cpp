/*
 * Cuts the library's bracketed tag off an exception message; without the closing "] " nothing is
 * cut.
 */
#include "json/json_error.h"

namespace json_engine {

std::string strip_json_exception_prefix(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace json_engine
