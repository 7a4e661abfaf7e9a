/*
 * Turns a parsed part list into one anchored regular expression and the list of names for its
 * capturing groups. The generator walks the parts in order: literal text is escaped and added
 * without a capture, while each other part adds a capturing group and a name. Group n of a match
 * is therefore paired with name n - 1, so a change to the groups emitted here has to keep one
 * capture per name.
 */
#include "url/pattern/regular_expression_generation.h"

namespace url::pattern {

// Puts a backslash before each regular expression syntax character, so "/v1.0" becomes "\/v1\.0"
// and the dot matches only a dot.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
  return result;
}

std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  // The match is lazy and needs at least one character. With the delimiter "/" this gives
  // "[^\/]+?"; with an empty delimiter it gives "[^]+?", which in ECMAScript matches any
  // character.
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

RegularExpressionAndNameList generate_regular_expression_and_name_list(
    const PartList& part_list, const PatternOptions& options) {
  RegularExpressionAndNameList out;
  std::string& result = out.regular_expression;
  result = "^";
  for (const Part& part : part_list) {
    const std::string_view modifier = modifier_to_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        // The group makes the modifier cover the whole text: "ab" with "?" becomes "(?:ab)?",
        // where "ab?" would make only the "b" optional.
        result += "(?:";
        result += escape_regexp_string(part.value);
        result += ")";
        result += modifier;
      }
      continue;
    }
    out.name_list.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        // The repetition sits inside the capture, so the group holds the whole run; "(x)+" would
        // keep only the last round.
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    // Repeats are joined by suffix and prefix inside the capture. With prefix "/", no suffix and
    // value V this is "(?:\/((?:V)(?:\/(?:V))*))", so "/a/b" captures "a/b" without the first
    // slash.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    // Zero repeats must drop the prefix and suffix too, so the "?" applies to the outer group.
    if (part.modifier == PartModifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return out;
}

}  // namespace url::pattern
