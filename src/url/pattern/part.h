// Parts, the parsed form of a pattern string, and the options that steer parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace url::pattern {

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

using PartList = std::vector<Part>;

// Delimiter and prefix are single code points or empty, kept as UTF-8 text.
struct PatternOptions {
  std::string_view delimiter_code_point;
  std::string_view prefix_code_point;
  bool ignore_case = false;
};

inline constexpr PatternOptions kDefaultOptions{"", "", false};
inline constexpr PatternOptions kHostnameOptions{".", "", false};
inline constexpr PatternOptions kPathnameOptions{"/", "/", false};

inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

// "convert a modifier to a string"
inline std::string_view modifier_to_string(PartModifier modifier) noexcept {
  switch (modifier) {
    case PartModifier::ZeroOrMore:
      return "*";
    case PartModifier::Optional:
      return "?";
    case PartModifier::OneOrMore:
      return "+";
    case PartModifier::None:
      break;
  }
  return "";
}

}  // namespace url::pattern
