// A compiled URL pattern component: its pattern string, regular expression and group names.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/pattern/part.h"
#include "url/pattern/pattern_parser.h"
#include "url/pattern/regex.h"
#include "url/pattern/url_pattern.h"

namespace url::pattern {

struct PatternComponent {
  std::string pattern_string;
  Regex regular_expression;
  std::vector<std::string> group_name_list;
  bool has_regexp_groups = false;
  // Per group: a bare "(...)?" (no prefix or suffix). ECMAScript never lets an optional
  // group match the empty string (the group is then undefined), PCRE2 does (the group is
  // then ""); the match itself is the same, so only the reported value needs mending.
  std::vector<bool> bare_optional_groups;

  // Shapes whose regular expression is equivalent to a plain string test; most access
  // patterns are made of them, and the test skips the regex engine for them.
  enum class Shape : std::uint8_t {
    Regex,         // anything else
    Exact,         // fixed text only: "^text$"
    PrefixAndAny,  // fixed text, then one plain "*": "^text(.*)$"
  };
  Shape shape = Shape::Regex;
  std::string literal;
};

// "compile a component"
std::expected<PatternComponent, std::string> compile_component(std::string_view input,
                                                               EncodingCallback encoding_callback,
                                                               const PatternOptions& options);

// "protocol component matches a special scheme"
bool protocol_component_matches_special_scheme(const PatternComponent& component) noexcept;

// Whether the component's regular expression matches `input`.
std::expected<bool, std::string> component_test(const PatternComponent& component,
                                                std::string_view input) noexcept;

// RegExpBuiltinExec followed by "create a component match result"; nullopt: no match.
std::expected<std::optional<ComponentResult>, std::string> component_exec(
    const PatternComponent& component, std::string_view input);

}  // namespace url::pattern
