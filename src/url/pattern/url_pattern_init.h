// "process a URLPatternInit": fills and canonicalises an init dictionary, for building a
// pattern (type "pattern") or for matching (type "url").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/pattern/url_pattern.h"

namespace url::pattern {

enum class InitType : std::uint8_t { Pattern, Url };

// The eight optional start values ("protocol", ..., "hash"); the base URL member is unused.
std::expected<Init, std::string> process_url_pattern_init(const Init& init, InitType type,
                                                          const Init& start_values);

// The standard's "special scheme" list: ftp, file, http, https, ws, wss.
inline constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

}  // namespace url::pattern
