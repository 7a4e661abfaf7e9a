/*
 * Turns the pattern text of one URL component into a compiled matcher and runs inputs against it.
 * The text is parsed once into a part list, and the regular expression, group names, regenerated
 * pattern string and shape all derive from that list. Boolean tests use the shape to settle simple
 * patterns with string comparisons, while captures come from the regular expression whatever the
 * shape. The two routes must therefore agree on what matches.
 */
#include "url/pattern/component.h"
#include "url/pattern/code_points.h"

#include <cstring>

#include "url/pattern/pattern_string_generation.h"
#include "url/pattern/regular_expression_generation.h"
#include "url/pattern/url_pattern_init.h"

namespace url::pattern {
namespace {

// ECMAScript's "." stops at these, so "(.*)" cannot match across them.
bool has_line_terminator(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == '\r') return true;
    // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9. The bound on i + 2 keeps a truncated
    // sequence at the end from being read past.
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
        (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

// The literal is the whole text for Exact and the required start for PrefixAndAny; for Regex it
// stays empty and unused.
struct Classified {
  PatternComponent::Shape shape = PatternComponent::Shape::Regex;
  std::string literal;
};

Classified classify(const PartList& part_list, bool ignore_case) {
  // The shortcuts compare bytes, which cannot fold case, so case-insensitive patterns go to the
  // engine.
  if (ignore_case) return {};
  std::string literal;
  std::size_t i = 0;
  for (; i < part_list.size(); ++i) {
    const Part& part = part_list[i];
    if (part.type != PartType::FixedText || part.modifier != PartModifier::None) break;
    literal += part.value;
  }
  // An empty part list also ends here, as Exact with an empty literal that matches only empty
  // input.
  if (i == part_list.size()) return {PatternComponent::Shape::Exact, std::move(literal)};
  const Part& last = part_list[i];
  // The wildcard must be the final part and carry no suffix, because a prefix comparison checks
  // nothing after it. Fixed text "/a" and then a wildcard with prefix "/" gives the literal "/a/".
  if (i + 1 == part_list.size() && last.type == PartType::FullWildcard &&
      last.modifier == PartModifier::None && last.suffix.empty()) {
    return {PatternComponent::Shape::PrefixAndAny, std::move(literal) + last.prefix};
  }
  return {};
}

}  // namespace

std::expected<PatternComponent, std::string> compile_component(std::string_view input,
                                                               EncodingCallback encoding_callback,
                                                               const PatternOptions& options) {
  auto part_list = parse_pattern_string(input, options, encoding_callback);
  if (!part_list) return std::unexpected(part_list.error());
  auto generated = generate_regular_expression_and_name_list(*part_list, options);
  Classified classified = classify(*part_list, options.ignore_case);
  // Counted here because name_list is moved into the component further down.
  const auto names = static_cast<std::uint32_t>(generated.name_list.size());
  std::optional<Regex> regular_expression;
  if (classified.shape != PatternComponent::Shape::Regex) {
    // Fixed text and plain wildcards always compile, with one group per name; only exec()
    // needs the engine for them.
    regular_expression = Regex::deferred(generated.regular_expression, options.ignore_case, names);
  } else {
    auto compiled = Regex::compile(generated.regular_expression, options.ignore_case);
    if (!compiled) {
      return std::unexpected("Invalid regular expression in pattern " + quote_for_message(input) +
                             ": " + compiled.error());
    }
    // Capturing groups of a regexp part's own (named groups) would shift every later group
    // away from its name.
    if (compiled->capture_count() != names) {
      return std::unexpected("Invalid pattern " + quote_for_message(input) +
                             ": capturing groups inside a regular expression group");
    }
    regular_expression = std::move(*compiled);
  }
  PatternComponent component{generate_pattern_string(*part_list, options),
                             std::move(*regular_expression),
                             std::move(generated.name_list),
                             false,
                             {},
                             classified.shape,
                             std::move(classified.literal)};
  for (const Part& part : *part_list) {
    if (part.type == PartType::Regexp) component.has_regexp_groups = true;
    // component_exec indexes this list with the position of a group's name, so it needs one entry
    // per name, in the same order; fixed text has no group and adds none.
    if (part.type != PartType::FixedText) {
      component.bare_optional_groups.push_back(part.modifier == PartModifier::Optional &&
                                               part.prefix.empty() && part.suffix.empty());
    }
  }
  return component;
}

bool protocol_component_matches_special_scheme(const PatternComponent& component) noexcept {
  for (const std::string_view scheme : kSpecialSchemes) {
    // An engine error counts as no match for that scheme, and the loop goes on to the next.
    const auto result = component_test(component, scheme);
    if (result && *result) return true;
  }
  return false;
}

std::expected<bool, std::string> component_test(const PatternComponent& component,
                                                std::string_view input) noexcept {
  switch (component.shape) {
    case PatternComponent::Shape::Exact:
      return input == component.literal;
    case PatternComponent::Shape::PrefixAndAny:
      // The starts_with test has to come first: substr throws when the literal is longer than the
      // input, and this function is noexcept. With literal "/a/", input "/a/b" leaves "b" and
      // matches, while "/a/b\nc" does not.
      return input.starts_with(component.literal) &&
             !has_line_terminator(input.substr(component.literal.size()));
    case PatternComponent::Shape::Regex:
      break;
  }
  return component.regular_expression.test(input);
}

std::expected<std::optional<ComponentResult>, std::string> component_exec(
    const PatternComponent& component, std::string_view input) {
  auto captures = component.regular_expression.exec(input);
  if (!captures) return std::unexpected(captures.error());
  // No match is a successful result holding an empty optional, distinct from the engine error
  // returned above.
  if (!*captures) return std::optional<ComponentResult>{};
  ComponentResult result;
  result.input = std::string(input);
  const auto& values = **captures;
  for (std::size_t k = 0; k < component.group_name_list.size() && k < values.size(); ++k) {
    std::optional<std::string> value;
    // An empty capture from a bare optional group is reported as absent, whereas the same empty
    // capture from any other group stays an empty string.
    if (values[k] && !(values[k]->empty() && component.bare_optional_groups[k])) {
      value = std::string(*values[k]);
    }
    result.groups.emplace_back(component.group_name_list[k], std::move(value));
  }
  return std::optional<ComponentResult>(std::move(result));
}

}  // namespace url::pattern
