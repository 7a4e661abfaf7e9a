// The ECMAScript-to-PCRE2 translation: where the two dialects differ, the engine must give
// the ECMAScript ("v" flag) answer.
#include "url/pattern/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using url::pattern::Regex;

struct MatchCase {
  const char* source;
  std::string subject;
  bool expected;
};

class RegexDialect : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexDialect, MatchesAsEcmaScriptWould) {
  const MatchCase& c = GetParam();
  auto regex = Regex::compile(c.source, false);
  ASSERT_TRUE(regex.has_value()) << c.source << ": " << regex.error();
  auto result = regex->test(c.subject);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, c.expected) << c.source << " on \"" << c.subject << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexDialect,
    ::testing::Values(
        // "." is one code point and stops at all four line terminators, not only "\n".
        MatchCase{"^.$", "\xC3\xA9", true}, MatchCase{"^.$", "\xF0\x9F\x98\x80", true},
        MatchCase{"^.$", "\n", false}, MatchCase{"^.$", "\r", false},
        MatchCase{"^.$", "\xE2\x80\xA8", false}, MatchCase{"^.$", "\x0B", true},
        // "$" is the very end, not "before a final newline".
        MatchCase{"^a$", "a\n", false}, MatchCase{"^a$", "a", true},
        // Escapes with ECMAScript meaning.
        MatchCase{"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
        MatchCase{"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
        MatchCase{"^\\u00e9$", "\xC3\xA9", true}, MatchCase{"^\\x41$", "A", true},
        MatchCase{"^\\v$", "\x0B", true}, MatchCase{"^\\v$", "\n", false},
        MatchCase{"^\\0$", std::string(1, '\0'), true}, MatchCase{"^\\cJ$", "\n", true},
        MatchCase{"^\\s$", "\xC2\xA0", true}, MatchCase{"^\\s$", "\xE3\x80\x80", true},
        MatchCase{"^\\S$", "\xC2\xA0", false}, MatchCase{"^\\/$", "/", true},
        // "\d" and "\w" stay ASCII.
        MatchCase{"^\\d$", "\xD9\xA3", false}, MatchCase{"^\\w$", "\xC3\xA9", false},
        // Empty classes, and no POSIX classes inside a class.
        MatchCase{"^[^]$", "\n", true}, MatchCase{"^[]$", "a", false},
        MatchCase{"^[[:alpha:]]$", "p", true}, MatchCase{"^[[:alpha:]]$", "b", false},
        MatchCase{"^[\\b]$", "\b", true},
        // "v" flag sets.
        MatchCase{"^[[a-z]--[aeiou]]$", "b", true}, MatchCase{"^[[a-z]--[aeiou]]$", "e", false},
        MatchCase{"^[\\d&&[0-4]]$", "3", true}, MatchCase{"^[\\d&&[0-4]]$", "7", false},
        MatchCase{"^[a[0-9]]$", "5", true}, MatchCase{"^[^a[0-9]]$", "5", false},
        MatchCase{"^[^a[0-9]]$", "b", true}, MatchCase{"^[^[a-z]--b]$", "b", true},
        MatchCase{"^[^\\xe9]$", "\xC3\xA9", false}, MatchCase{"^[^x]$", "\xC3\xA9", true},
        // An unset group's back-reference matches the empty string.
        MatchCase{"^(?:(a)|b)\\1$", "b", true},
        // Unicode properties.
        MatchCase{"^\\p{L}+$", "\xCE\xB1\xCE\xB2", true},
        MatchCase{"^\\p{Script=Greek}$", "\xCE\xB1", true},
        MatchCase{"^\\p{Script=Greek}$", "a", false}));

TEST(Regex, RejectsWhatTheVFlagRejects) {
  for (const char* source :
       {"a{", "a{1", "}", "]", "\\a", "\\-", "(?i)a", "(?P<n>a)", "\\u{110000}", "\\uD800", "[a-]",
        "[(]", "[a&&&b]", "[a--]", "[z-a]", "\\k<none>", "\\2(a)x", "[", "\\",
        // Nothing to repeat, possessive quantifiers and quantified assertions: PCRE2 would
        // take "(*ACCEPT)" as a verb that ends the match successfully.
        "*a", "(*ACCEPT)", "a|*", "a**", "a*+", "a?+", "a{2}+", "a*??", "^*", "\\b+", "(?=a)*",
        "a)", "(a"}) {
    EXPECT_FALSE(Regex::compile(source, false).has_value()) << source;
  }
}

TEST(Regex, IgnoreCaseIsUnicodeAware) {
  auto regex = Regex::compile("^stra\\u00dfe-\\u00e9$", true);
  ASSERT_TRUE(regex.has_value());
  EXPECT_TRUE(
      *regex->test("STRA\xC3\x9F"
                   "E-\xC3\x89"));
  EXPECT_FALSE(*regex->test("STRASSE-E"));
}

TEST(Regex, ExecReportsUnsetGroupsAsAbsent) {
  auto regex = Regex::compile("^(a)?(b)$", false);
  ASSERT_TRUE(regex.has_value());
  auto result = regex->exec("b");
  ASSERT_TRUE(result.has_value() && result->has_value());
  ASSERT_EQ((*result)->size(), 2u);
  EXPECT_FALSE((**result)[0].has_value());
  EXPECT_EQ((**result)[1], "b");
  auto none = regex->exec("c");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(Regex, EngineFailuresAreErrorsNotAnswers) {
  // Malformed UTF-8 and runaway backtracking come back as errors, never as a crash or hang.
  auto dot = Regex::compile("^.*$", false);
  ASSERT_TRUE(dot.has_value());
  EXPECT_FALSE(dot->test("a\xFF"
                         "b")
                   .has_value());
  auto runaway = Regex::compile("^(?:a|aa)+$", false);
  ASSERT_TRUE(runaway.has_value());
  EXPECT_FALSE(runaway->test(std::string(200, 'a') + "!").value_or(false));
}

TEST(Regex, DeferredCompilesOnFirstUseOnceAcrossThreads) {
  // Eight threads reach a fresh expression at once: one compiles it, all get the answers.
  for (const bool ignore_case : {false, true}) {
    const Regex regex = Regex::deferred("^/docs(/.*)$", ignore_case, 1);
    EXPECT_EQ(regex.capture_count(), 1u);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < 200; ++k) {
          const auto hit = regex.exec("/docs/a");
          if (!hit || !*hit || (**hit)[0] != "/a") ++wrong[t];
          if (regex.test("/DOCS/a").value_or(!ignore_case) != ignore_case) ++wrong[t];
          if (regex.test("/other").value_or(true)) ++wrong[t];
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  }
}

TEST(Regex, DeferredThatFailsReportsWhyOnEveryMatch) {
  const Regex regex = Regex::deferred("(", false, 0);
  const auto test = regex.test("(");
  ASSERT_FALSE(test.has_value());
  EXPECT_FALSE(test.error().empty());
  const auto exec = regex.exec("(");
  ASSERT_FALSE(exec.has_value());
  EXPECT_EQ(exec.error(), test.error());
}

}  // namespace
