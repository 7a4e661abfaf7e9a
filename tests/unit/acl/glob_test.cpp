/*
 * Runs acl::Glob through a table of pattern and text pairs, plus a few standalone tests for what a
 * table row cannot express. Each row is compiled first and matched second, so a malformed pattern
 * shows up as an error from compile and matches is not reached. The match must cover the whole
 * text, which is why rows such as "main" against "main2" expect false. The standalone tests cover
 * patterns that compile must refuse, the stored pattern text, and the cost of matching many stars.
 */
#include "acl/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GlobCase {
  const char* pattern;
  std::string text;
  bool expected;
};

class GlobMatch : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesWholeText) {
  const GlobCase& c = GetParam();
  auto glob = acl::Glob::compile(c.pattern);
  // Fatal on purpose: the next statement dereferences glob, which holds an error instead of a
  // matcher when the pattern did not compile.
  ASSERT_TRUE(glob.has_value()) << glob.error();
  // Comparing with the expected flag lets one body serve positive and negative rows. For "[a-z]x"
  // against "Qx" the matcher must return false, and true would fail the row.
  EXPECT_EQ(glob->matches(c.text), c.expected)
      << "glob \"" << c.pattern << "\" vs \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    ::testing::Values(
        // Window labels: the built-in pattern is a plain word.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
        GlobCase{"main", "main2", false}, GlobCase{"main", "xmain", false},
        GlobCase{"main", "", false}, GlobCase{"*", "", true}, GlobCase{"*", "any/thing", true},
        GlobCase{"", "", true}, GlobCase{"", "a", false},
        // The URL scopes granted to open_url: "*" crosses "/", matching is by bytes.
        GlobCase{"https://*", "https://x/y?z", true},
        GlobCase{"https://*", "https://example.com/a/b?q=1#frag", true},
        GlobCase{"https://*", "https://", true}, GlobCase{"https://*", "HTTPS://x/", false},
        GlobCase{"https://*", "http://x/", false}, GlobCase{"https://*", " https://x/", false},
        GlobCase{"http://*", "https://x/", false}, GlobCase{"mailto:*", "mailto:a@b.c", true},
        GlobCase{"mailto:*", "MAILTO:a@b.c", false}, GlobCase{"tel:*", "tel:+100", true},
        GlobCase{"tel:*", "file:///etc/passwd", false}, GlobCase{"mailto:*", "", false},
        // Stars in the middle need backtracking.
        GlobCase{"a*b*c", "axxbyyc", true}, GlobCase{"a*b*c", "abcbc", true},
        GlobCase{"a*b*c", "acb", false}, GlobCase{"*a", "bbbba", true},
        GlobCase{"*a", "bbbab", false}, GlobCase{"a**b", "ab", true},
        // "?" is one code point, not one byte.
        GlobCase{"?", "a", true}, GlobCase{"?", "", false}, GlobCase{"?", "ab", false},
        GlobCase{"?", "\xC3\xA9", true}, GlobCase{"??", "\xC3\xA9", false},
        GlobCase{"?", "\xF0\x9F\x98\x80", true}, GlobCase{"a?c", "a/c", true},
        // Invalid UTF-8 bytes count one character each.
        GlobCase{"?", "\xFF", true}, GlobCase{"??", "\xC3", false}, GlobCase{"*", "\xC3", true},
        // Classes, ranges and negation.
        GlobCase{"[abc]", "b", true}, GlobCase{"[abc]", "d", false}, GlobCase{"[a-z]x", "qx", true},
        GlobCase{"[a-z]x", "Qx", false}, GlobCase{"[!a-z]", "Q", true},
        GlobCase{"[!a-z]", "q", false}, GlobCase{"[^a-z]", "Q", true},
        GlobCase{"[^a-z]", "q", false}, GlobCase{"[]a]", "]", true}, GlobCase{"[!]]", "]", false},
        GlobCase{"[!]]", "a", true}, GlobCase{"[a-]", "-", true}, GlobCase{"[-a]", "-", true},
        GlobCase{"[a-]", "b", false}, GlobCase{"[*?]", "*", true}, GlobCase{"[*?]", "x", false},
        GlobCase{"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
        GlobCase{"[!\xC3\xA9]", "\xC3\xA9", false}, GlobCase{"[!x]", "\xC3\xA9", true},
        // Nothing else is special: a leading ".", a backslash, braces.
        GlobCase{"*", ".hidden", true}, GlobCase{".*", ".hidden", true},
        GlobCase{"?hidden", ".hidden", true}, GlobCase{"a\\*", "a\\bc", true},
        GlobCase{"a\\*", "a*", false}, GlobCase{"{a,b}", "a", false},
        GlobCase{"{a,b}", "{a,b}", true}));

TEST(Glob, RejectsMalformedClasses) {
  // The first three are never closed. In "[]" and "[!]" the bracket right after the opening is
  // taken as a member, as in the "[]a]" row of the table, so these classes have no end either.
  // "a[z-a]" is closed, but its range runs backwards.
  for (const char* bad : {"[", "[abc", "[!", "[]", "[!]", "a[z-a]"}) {
    EXPECT_FALSE(acl::Glob::compile(bad).has_value()) << bad;
  }
}

TEST(Glob, KeepsItsText) {
  auto glob = acl::Glob::compile("https://*");
  ASSERT_TRUE(glob.has_value());
  EXPECT_EQ(glob->text(), "https://*");
}

TEST(Glob, ManyStarsOnLongTextDoNotExplode) {
  // Naive recursive backtracking is exponential here; the matcher is O(pattern x text).
  auto glob = acl::Glob::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.has_value());
  // The text has no "b", so the match must fail after the stars have had their chance to absorb
  // the long run of "a". No clock is read: exponential cost would show as a test that does not
  // finish.
  EXPECT_FALSE(glob->matches(std::string(100000, 'a')));
  // The matching counterpart, so that a matcher which simply gives up on such patterns cannot
  // pass.
  EXPECT_TRUE(glob->matches(std::string(1000, 'a') + "b"));
}

}  // namespace
