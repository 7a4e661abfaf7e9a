// The regular-expression engine behind URL pattern components.
//
// The standard generates ECMAScript regular expressions, compiled with the "v" flag. The
// engine here is PCRE2 (8-bit, UTF mode, JIT-compiled on first match where the platform has a JIT),
// chosen on these grounds: it is a Debian package; it is built for untrusted patterns and
// subjects (a match limit instead of unbounded recursion); in UTF mode "." and classes
// match whole code points; it has everything the generated expressions use
// (non-capturing groups, lazy quantifiers, lookaround, named groups and back-references,
// Unicode properties). std::regex was measured and rejected: on this machine it took
// about 1.7 us where PCRE2 took 0.2 us for a two-segment path expression, and "^(.*)$"
// over a 200 000-character subject crashed it with a stack overflow (PCRE2: a match).
//
// ECMAScript and PCRE2 syntax differ, so the source is translated first:
// - "\u{...}", "\uXXXX" (surrogate pairs combined), "\xHH", "\cX", "\0", "\v" become
//   "\x{...}" code points; "\N" back-references become "\g{N}" (never octal);
// - "." becomes the class of everything but the four ECMAScript line terminators (PCRE2's
//   "." excludes only "\n"); "\s" / "\S" become ECMAScript's Unicode white space;
// - "$" matches only at the very end (PCRE2_DOLLAR_ENDONLY); "[]" matches nothing and
//   "[^]" any code point (PCRE2_ALLOW_EMPTY_CLASS); an unset group's back-reference
//   matches empty (PCRE2_MATCH_UNSET_BACKREF);
// - classes follow the "v" flag: nested classes, "&&" intersection and "--" subtraction
//   become lookahead atoms that match one code point; a "[" in a class never starts a
//   POSIX class;
// - syntax the flag rejects (lone "{", "}" or "]", unknown identity escapes, "(?" forms
//   other than groups and lookaround, unescaped "(" ")" "{" "}" "/" "-" "|" and doubled
//   punctuators in classes) is rejected here too, so a pattern fails to compile where a
//   browser would throw.
// Known gaps, outside what URL patterns normally use: "\S" inside a class keeps PCRE2's
// ASCII meaning; lookbehind must have bounded length; "\q{...}" strings and lone
// surrogates cannot be expressed; an optional group never matches empty in ECMAScript,
// which component matching mends where it shows (the reported group value).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url::pattern {

// Translates ECMAScript syntax to PCRE2 syntax, always read as under the "v" flag (nested
// classes, "&&" and "--" in classes, the stricter class syntax above); there is no other
// mode. The error says what is invalid. `capture_count` receives the number of capturing
// groups in the source.
std::expected<std::string, std::string> translate_ecmascript_regexp(std::string_view source,
                                                                    std::uint32_t* capture_count);

class Regex {
 public:
  // Translates as above and compiles; ignore_case (the "i" flag) makes matching caseless.
  static std::expected<Regex, std::string> compile(std::string_view ecmascript_source,
                                                   bool ignore_case);

  // An expression compiled on first use, for a source known to compile with
  // `capture_count` groups; if it fails after all, its matches report why.
  static Regex deferred(std::string_view ecmascript_source, bool ignore_case,
                        std::uint32_t capture_count);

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
