// "generate a pattern string": the normalised pattern text a component reports.
#pragma once

#include <string>
#include <string_view>

#include "url/pattern/part.h"

namespace url::pattern {

std::string generate_pattern_string(const PartList& part_list, const PatternOptions& options);
std::string escape_pattern_string(std::string_view input);

}  // namespace url::pattern
