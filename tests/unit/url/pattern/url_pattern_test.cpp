// The URLPattern API around the parts: errors kept apart from "no match", group results,
// tokenizer policies, and hostile input.
#include "url/pattern/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/pattern/tokenizer.h"
#include "url/url.h"

namespace {

using url::pattern::Component;
using url::pattern::Init;
using url::pattern::TokenizePolicy;
using url::pattern::TokenType;
using url::pattern::UrlPattern;

TEST(Tokenizer, StrictFailsWhereLenientMarksInvalidChars) {
  const std::string input = "https://a:b@x/(\\d+:";  // "(" unclosed, ":" without a name
  // Strict gives up on the first malformed piece. Lenient records it as InvalidChar and carries
  // on, so the text after the unclosed "(" is still tokenized and the final ":" is reached.
  EXPECT_FALSE(url::pattern::tokenize(input, TokenizePolicy::Strict).has_value());
  auto tokens = url::pattern::tokenize(input, TokenizePolicy::Lenient);
  ASSERT_TRUE(tokens.has_value());
  std::vector<TokenType> types;
  for (const auto& t : *tokens) types.push_back(t.type);
  EXPECT_EQ(types.back(), TokenType::End);
  // The ":" of "https:" and the last one (no name follow), and the unclosed "(".
  EXPECT_EQ(std::count(types.begin(), types.end(), TokenType::InvalidChar), 3);
  // ":b" is a name token even in a constructor string; the parser decides what it means.
  EXPECT_EQ(std::count(types.begin(), types.end(), TokenType::Name), 1);
}

TEST(Tokenizer, TokenKinds) {
  // Values hold the bare content: the name without ":", the regexp without its parentheses, the
  // escaped character without its backslash. The "*" after the group comes out as Asterisk
  // although it acts as a modifier there, while "?" is OtherModifier, so a parser has to accept
  // both kinds in that position.
  auto tokens = url::pattern::tokenize(":id(\\d+)*{x}?\\:", TokenizePolicy::Strict);
  ASSERT_TRUE(tokens.has_value());
  const std::vector<std::pair<TokenType, std::string>> expected = {
      {TokenType::Name, "id"},         {TokenType::Regexp, "\\d+"},   {TokenType::Asterisk, "*"},
      {TokenType::Open, "{"},          {TokenType::Char, "x"},        {TokenType::Close, "}"},
      {TokenType::OtherModifier, "?"}, {TokenType::EscapedChar, ":"}, {TokenType::End, ""}};
  // A size mismatch must stop the test here, because the loop indexes tokens by the length of
  // expected.
  ASSERT_EQ(tokens->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*tokens)[i].type, expected[i].first) << i;
    EXPECT_EQ((*tokens)[i].value, expected[i].second) << i;
  }
}

TEST(UrlPatternApi, ErrorsAreNotNoMatch) {
  // The results below have two layers: the std::expected says whether matching could run at all,
  // and the bool or optional inside says whether it matched. Comparing an expected with false
  // succeeds only when it holds a value, so an error would fail these checks too.
  auto pattern = UrlPattern::create("https://example.com/:id", std::nullopt);
  ASSERT_TRUE(pattern.has_value());
  // Inputs that cannot be URLs simply do not match.
  EXPECT_EQ(pattern->test("not a url"), false);
  EXPECT_EQ(pattern->test("/relative", "also not a url"), false);
  auto exec = pattern->exec(Init{.hostname = std::string("bad host")});
  ASSERT_TRUE(exec.has_value());
  EXPECT_FALSE(exec->has_value());
  // Patterns that cannot be compiled are errors with a message.
  for (const char* bad : {"https://example.com/:id/:id", "relative/path", "https://x/(?<n>a)",
                          "https://x/([)", "https://x/{a"}) {
    // In order: a duplicate group name, a relative pattern without a base, a named group inside a
    // regexp, a regexp whose class never closes, and an unclosed brace.
    auto created = UrlPattern::create(bad, std::nullopt);
    EXPECT_FALSE(created.has_value()) << bad;
    // error() may only be read when no value is held, so an unexpected success must not reach it.
    if (!created) {
      EXPECT_FALSE(created.error().empty());
    }
  }
}

TEST(UrlPatternApi, ExecReportsGroupsPerComponent) {
  auto pattern = UrlPattern::create("https://:sub.example.com/books/:id(\\d+)/*?", std::nullopt);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  // Only the custom "(\d+)" counts here.
  EXPECT_TRUE(pattern->has_regexp_groups());
  auto result = pattern->exec("https://shop.example.com/books/42/chapter/3");
  ASSERT_TRUE(result.has_value() && result->has_value());
  // The components array is indexed by the numeric value of the Component enumerator.
  const auto& host = (*result)->components[static_cast<std::size_t>(Component::Hostname)];
  EXPECT_EQ(host.input, "shop.example.com");
  ASSERT_EQ(host.groups.size(), 1u);
  EXPECT_EQ(host.groups[0].first, "sub");
  EXPECT_EQ(host.groups[0].second, "shop");
  const auto& path = (*result)->components[static_cast<std::size_t>(Component::Pathname)];
  // Two groups: the named "id" and the unnamed wildcard. The "?" directly after "*" makes the
  // wildcard optional instead of starting the search component.
  ASSERT_EQ(path.groups.size(), 2u);
  EXPECT_EQ(path.groups[0], (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
  // The "/" before the wildcard belongs to the optional part but not to the captured value, which
  // is why "/books/42" can match without a trailing slash.
  EXPECT_EQ(path.groups[1].second, "chapter/3");
  // The optional wildcard that matched nothing is absent, not empty.
  auto bare = pattern->exec("https://shop.example.com/books/42");
  ASSERT_TRUE(bare.has_value() && bare->has_value());
  const auto& bare_path = (*bare)->components[static_cast<std::size_t>(Component::Pathname)];
  ASSERT_EQ(bare_path.groups.size(), 2u);
  EXPECT_FALSE(bare_path.groups[1].second.has_value());
}

TEST(UrlPatternApi, HostileInputNeverCrashes) {
  const std::string mib(1 << 20, 'a');
  const std::string big(1 << 18, 'a');  // patterns: PCRE2 refuses far smaller ones anyway
  const std::vector<std::string> patterns = {
      big,
      "https://" + big + ".com/*",
      std::string(10000, '{') + std::string(10000, '}'),
      std::string(5000, '(') + std::string(5000, ')'),
      "https://x/" + std::string("a\0b", 3),
      "https://\xFF\xFE/\xC3",
      "https://x/(" + std::string(100000, 'a') + ")",
      std::string(100000, ':'),
      std::string(100000, '*'),
      std::string(100000, '?'),
  };
  // Either outcome of create() is acceptable. A rejected pattern must keep its message short, and
  // an accepted one must survive a huge URL and a pathname starting with an invalid UTF-8 byte.
  for (const std::string& text : patterns) {
    // The base lets texts without a scheme, such as the run of "a", get past the check for a
    // missing base and reach the later stages.
    auto pattern = UrlPattern::create(text, std::string("https://base.example/"));
    if (!pattern) {
      EXPECT_LT(pattern.error().size(), 300u) << "the message quotes the whole input";
      continue;
    }
    (void)pattern->test("https://x/" + mib);
    (void)pattern->exec(Init{.pathname = std::string("\xFF") + mib});
  }
  auto wildcard = url::pattern::compile_access_pattern("https://*.example.com/*");
  ASSERT_TRUE(wildcard.has_value());
  auto long_host = url::parse("https://" + std::string(1 << 20, 'h') + ".example.com/");
  if (long_host) {
    EXPECT_TRUE(wildcard->matches(*long_host));
  }
  auto with_nul = url::parse(std::string("https://a.example.com/\0x", 24));
  ASSERT_TRUE(with_nul.has_value());
  // The NUL sits in the path, which the trailing wildcard covers, so it must not cut the match
  // short.
  EXPECT_TRUE(wildcard->matches(*with_nul));
}

TEST(UrlPatternApi, IgnoreCaseCoversOnlyPathSearchAndHash) {
  auto pattern = UrlPattern::create("https://example.com/Foo?Q#H", std::nullopt,
                                    url::pattern::Options{.ignore_case = true});
  ASSERT_TRUE(pattern.has_value());
  // The path, search and hash each differ from the pattern in letter case only, so all three have
  // to ignore case for this to hold.
  EXPECT_EQ(pattern->test("https://example.com/fOO?q#h"), true);
  // The protocol stays case-sensitive. (Fixed text would be lower-cased by canonicalisation,
  // so a regexp group shows it.)
  auto strict = UrlPattern::create(Init{.protocol = std::string("(HTTPS)")},
                                   url::pattern::Options{.ignore_case = true});
  ASSERT_TRUE(strict.has_value());
  // The URL's scheme is "https", so the upper-case regexp could match only if ignore_case reached
  // the protocol.
  EXPECT_EQ(strict->test("https://example.com/"), false);
}

}  // namespace
