// "parse a pattern string": a component's pattern text to its part list.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/pattern/part.h"

namespace url::pattern {

// Canonicalises a piece of fixed text for one component; the error is the TypeError text.
using EncodingCallback = std::expected<std::string, std::string> (*)(std::string_view);

std::expected<PartList, std::string> parse_pattern_string(std::string_view input,
                                                          const PatternOptions& options,
                                                          EncodingCallback encoding_callback);

}  // namespace url::pattern
