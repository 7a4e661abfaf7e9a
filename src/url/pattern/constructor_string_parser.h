// "parse a constructor string": splits a pattern text such as
// "https://example.com/:path*" into the components of an init dictionary.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/pattern/url_pattern.h"

namespace url::pattern {

std::expected<Init, std::string> parse_constructor_string(std::string_view input);

}  // namespace url::pattern
