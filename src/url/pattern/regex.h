// The regular-expression engine behind URL pattern components.
//
// The standard generates ECMAScript regular expressions (run with the "u"/"v" flags). The
// engine here is PCRE2 (8-bit, UTF mode, JIT-compiled where the platform has a JIT): it is
// a Debian package, is built for untrusted patterns and subjects (bounded backtracking,
// a match limit instead of a stack overflow), matches by code point in UTF mode, and
// supports everything the generated expressions use (non-capturing groups, lazy
// quantifiers, lookaround, named groups and back-references, Unicode properties).
// std::regex is ruled out: it recurses per character on long subjects (a stack overflow
// on outside input), has no Unicode mode and is an order of magnitude slower.
//
// ECMAScript and PCRE2 syntax differ in places, so the source is translated first:
// "\u{...}" / "\uXXXX" (and surrogate pairs) become "\x{...}"; "." becomes the class of
// everything but the four ECMAScript line terminators (PCRE2's "." excludes only "\n");
// "\s" becomes ECMAScript's Unicode white-space class; "\v", "\0", "[\b]" become the
// characters they name; "$" matches only at the very end (PCRE2_DOLLAR_ENDONLY); "[]" and
// "[^]" mean "nothing" and "any" (PCRE2_ALLOW_EMPTY_CLASS); a "[" inside a class is
// literal (no POSIX classes). Syntax that the "u" flag rejects (lone "{", "}" or "]",
// unknown identity escapes, "(?" forms other than groups and lookaround) is rejected here
// too, so a pattern fails to compile here exactly where a browser would throw. Known gaps,
// all outside what URL patterns normally use: "\S" inside a class keeps PCRE2's ASCII
// meaning; lookbehind must have bounded length; lone surrogates cannot be expressed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url::pattern {

// Translates ECMAScript ("u" flag) syntax to PCRE2 syntax; the error says what is invalid.
// `capture_count` receives the number of capturing groups in the source.
std::expected<std::string, std::string> translate_ecmascript_regexp(std::string_view source,
                                                                     std::uint32_t* capture_count);

class Regex {
 public:
  static std::expected<Regex, std::string> compile(std::string_view ecmascript_source,
                                                   bool ignore_case);

  // Whether the expression matches `subject` (anchoring is the expression's business).
  // An engine failure (match limit, malformed UTF-8) is an error, not "no match".
  std::expected<bool, std::string> test(std::string_view subject) const noexcept;

  // Captures 1..n on a match (nullopt for a group that did not participate); nullopt
  // when there is no match.
  using Captures = std::vector<std::optional<std::string_view>>;
  std::expected<std::optional<Captures>, std::string> exec(std::string_view subject) const;

  std::uint32_t capture_count() const noexcept { return capture_count_; }

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

 private:
  struct Code;
  Regex() = default;
  std::unique_ptr<Code> code_;
  std::uint32_t capture_count_ = 0;
};

}  // namespace url::pattern
