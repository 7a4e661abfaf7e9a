// WHATWG URL Pattern: compiled patterns and matching.
//
// This header is the contract between the pattern code and its users (the access check,
// url-probe). Add to it freely; change an existing signature only together with every
// caller.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "url/url.h"

namespace url::pattern {

// The eight components, in the standard's order.
enum class Component : std::uint8_t {
  Protocol,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash
};
inline constexpr std::size_t kComponentCount = 8;

struct Options {
  bool ignore_case = false;
};

// A URLPatternInit dictionary; an absent member is nullopt.
// The initialisers let callers name only the members they set (designated initialisers).
struct Init {
  std::optional<std::string> protocol{}, username{}, password{}, hostname{}, port{}, pathname{},
      search{}, hash{}, base_url{};
};

struct ComponentResult {
  std::string input;
  // Group name and value; nullopt where the group did not participate in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct MatchResult {
  std::array<ComponentResult, kComponentCount> components;  // indexed by Component
  // What exec() was given: the URL string and the base URL string when there was one, or
  // the init dictionary.
  std::vector<std::variant<std::string, Init>> inputs;
};

class UrlPattern {
 public:
  // The standard's constructor. The error is a TypeError's message text.
  static std::expected<UrlPattern, std::string> create(std::string_view input,
                                                       std::optional<std::string_view> base_url,
                                                       Options options = {});
  static std::expected<UrlPattern, std::string> create(const Init& init, Options options = {});

  // The component's pattern string (the getter of the same name).
  std::string_view pattern(Component component) const noexcept;
  bool has_regexp_groups() const noexcept;

  // test()/exec() against a URL string (with optional base) or an init dictionary.
  // An error is a TypeError the standard would throw; "no match" is false / nullopt.
  std::expected<bool, std::string> test(std::string_view input,
                                        std::optional<std::string_view> base_url = {}) const;
  std::expected<bool, std::string> test(const Init& input) const;
  std::expected<std::optional<MatchResult>, std::string> exec(
      std::string_view input, std::optional<std::string_view> base_url = {}) const;
  std::expected<std::optional<MatchResult>, std::string> exec(const Init& input) const;

  // Matches an already parsed URL: its eight components must each match whole.
  // Never fails: a matching error counts as no match. No allocation on the hot path
  // beyond what the regex engine needs.
  bool matches(const url::Url& url) const noexcept;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

 private:
  struct Impl;
  explicit UrlPattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Compiles a pattern text with the access check's rules: the text is a constructor string
// without a base URL; a host without a port gives the empty port; an absent or empty search
// or hash becomes "*"; an absent, empty or "/" pathname becomes "*"; absent username and
// password become "*"; case-sensitive.
std::expected<UrlPattern, std::string> compile_access_pattern(std::string_view text);

}  // namespace url::pattern
