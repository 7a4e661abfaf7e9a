// "generate a regular expression and name list" and its helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "url/pattern/part.h"

namespace url::pattern {

struct RegularExpressionAndNameList {
  std::string regular_expression;  // ECMAScript syntax, as the standard generates it
  std::vector<std::string> name_list;
};

RegularExpressionAndNameList generate_regular_expression_and_name_list(
    const PartList& part_list, const PatternOptions& options);

std::string generate_segment_wildcard_regexp(const PatternOptions& options);
std::string escape_regexp_string(std::string_view input);

}  // namespace url::pattern
