/*
 * Turns a parsed part list back into pattern text that reads as the same parts.
 * generate_pattern_string walks the list once, looking at the neighbours of each part to decide
 * where braces or a longer spelling are needed so that adjacent pieces do not merge. Literal text
 * passes through escape_pattern_string on the way out, while names and regular expressions are
 * copied as they are.
 */
#include "url/pattern/pattern_string_generation.h"

#include "url/pattern/code_points.h"
#include "url/pattern/regular_expression_generation.h"

namespace url::pattern {
namespace {

// Callers check that `s` is not empty before they ask for its first code point.
char32_t first_code_point(std::string_view s) {
  std::size_t pos = 0;
  return decode_code_point(s, pos);
}

// The last code point of `s` equals the single code point `cp` (given as UTF-8).
bool ends_with_code_point(std::string_view s, std::string_view cp) {
  // Every string ends with the empty string, so without the first test an empty prefix option
  // would force braces after any fixed text.
  return !cp.empty() && s.ends_with(cp);
}

}  // namespace

// Puts a backslash before each character with a meaning in pattern syntax, so "a+b" becomes
// "a\+b". Going byte by byte cannot split a character, since every byte of a multi-byte UTF-8
// sequence is above the ASCII range.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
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

std::string generate_pattern_string(const PartList& part_list, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      // A modifier needs a group to apply to: optional "ab" is written "{ab}?".
      result += "{";
      result += escape_pattern_string(part.value);
      result += "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // A name that starts with a digit counts as automatic and is never written out.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    // With "/" as the prefix option, prefix "/" and name "id" give "/:id", but prefix "-" gives
    // "{-:id}", because a bare "-" would be read as separate fixed text.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // What follows a bare ":id" could be absorbed by it. Fixed text "x" would make the name "idx",
    // and an unnamed "(...)" would become its expression, so the result is "{:id}x" or
    // "{:id}(...)".
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next_part != nullptr && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::FixedText) {
        needs_grouping = !next_part->value.empty() &&
                         is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        needs_grouping = is_ascii_digit(next_part->name[0]);
      }
    }
    // After fixed text that ends in the prefix code point, a bare ":id" would take that code point
    // as its own prefix. Braces keep them apart, as in "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::FixedText &&
        ends_with_code_point(previous_part->value, options.prefix_code_point)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ":";
      result += part.name;
    }
    if (part.type == PartType::Regexp) {
      result += "(";
      result += part.value;
      result += ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(";
      result += generate_segment_wildcard_regexp(options);
      result += ")";
    } else if (part.type == PartType::FullWildcard) {
      // "*" is used where it cannot be mistaken for a modifier. Directly after an unmodified group
      // it would repeat that group, so the wildcard is spelled as a parenthesised expression
      // there.
      if (!custom_name && (previous_part == nullptr || previous_part->type == PartType::FixedText ||
                           previous_part->modifier != PartModifier::None || needs_grouping ||
                           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // The backslash ends the name: name "id" with suffix "x" gives "{:id\x}", where "{:idx}" would
    // be a different name.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace url::pattern
