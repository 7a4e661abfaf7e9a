// The access check's pattern rules: compile_access_pattern() and UrlPattern::matches().
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "build_config.h"
#include "url/pattern/url_pattern.h"
#include "url/url.h"

namespace {

using url::pattern::compile_access_pattern;
using url::pattern::Component;

const std::string kSite(build_config::kSiteHost);
const std::string kLoopback(build_config::kLoopbackHost);

std::array<std::string, 8> components_of(const url::pattern::UrlPattern& pattern) {
  std::array<std::string, 8> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = std::string(pattern.pattern(static_cast<Component>(i)));
  }
  return out;
}

TEST(AccessPattern, BuiltInPatternsCompileToTheirComponentTable) {
  struct Case {
    std::string text;
    std::array<std::string, 8> components;
  };
  const Case cases[] = {
      {"https://" + kSite + "/*", {"https", "*", "*", kSite, "", "/*", "*", "*"}},
      {"https://www." + kSite + "/*", {"https", "*", "*", "www." + kSite, "", "/*", "*", "*"}},
      {"http://" + kLoopback + ":3000/*", {"http", "*", "*", kLoopback, "3000", "/*", "*", "*"}},
  };
  for (const Case& c : cases) {
    auto pattern = compile_access_pattern(c.text);
    ASSERT_TRUE(pattern.has_value()) << c.text << ": " << pattern.error();
    EXPECT_EQ(components_of(*pattern), c.components) << c.text;
  }
}

TEST(AccessPattern, AbsentEmptyOrRootPartsBecomeWildcards) {
  struct Case {
    const char* text;
    std::array<std::string, 8> components;
  };
  const Case cases[] = {
      // No path at all, a bare "/", an empty search and hash: all "*".
      {"https://example.com", {"https", "*", "*", "example.com", "", "*", "*", "*"}},
      {"https://example.com/", {"https", "*", "*", "example.com", "", "*", "*", "*"}},
      {"https://example.com/?#", {"https", "*", "*", "example.com", "", "*", "*", "*"}},
      // What the text does say is kept. In pattern syntax ":p" would be a group and "*?" an
      // optional wildcard, so those delimiters are escaped.
      {"https://u\\:p@example.com:8443/a/*\\?q=1#top",
       {"https", "u", "p", "example.com", "8443", "/a/*", "q=1", "top"}},
      // A default port written out is the empty port.
      {"https://example.com:443/x", {"https", "*", "*", "example.com", "", "/x", "*", "*"}},
  };
  for (const Case& c : cases) {
    auto pattern = compile_access_pattern(c.text);
    ASSERT_TRUE(pattern.has_value()) << c.text << ": " << pattern.error();
    EXPECT_EQ(components_of(*pattern), c.components) << c.text;
  }
}

TEST(AccessPattern, TextsThatDoNotCompile) {
  // A relative text (no scheme, no base) and malformed pattern syntax are errors.
  for (const char* text : {"/just/a/path", "https://example.com/(", "https://example.com/:",
                           "https://example.com/((a)b)", "https://exa mple.com/",
                           // An engine verb that would otherwise accept every path.
                           "https://example.com/(*ACCEPT)"}) {
    auto pattern = compile_access_pattern(text);
    EXPECT_FALSE(pattern.has_value()) << text;
    if (!pattern) {
      EXPECT_FALSE(pattern.error().empty()) << text;
    }
  }
}

TEST(AccessPattern, BuiltInPatternsMatchOnlyTheirOrigins) {
  auto site = compile_access_pattern("https://" + kSite + "/*");
  auto www = compile_access_pattern("https://www." + kSite + "/*");
  auto loopback = compile_access_pattern("http://" + kLoopback + ":3000/*");
  ASSERT_TRUE(site && www && loopback);
  struct Case {
    std::string url;
    bool site, www, loopback;
  };
  const Case cases[] = {
      {"https://" + kSite + "/", true, false, false},
      {"https://" + kSite, true, false, false},
      {"https://" + kSite + ":443/app", true, false, false},  // the parser drops :443
      {"https://" + kSite + "/a/b?q=1&r=2#frag", true, false, false},
      {"https://user:pw@" + kSite + "/", true, false, false},
      {"https://" + kSite + "/%0A/x", true, false, false},
      {"https://www." + kSite + "/deep/path?x#y", false, true, false},
      {"http://" + kSite + "/", false, false, false},
      {"https://" + kSite + ":8443/", false, false, false},
      {"https://api." + kSite + "/", false, false, false},
      {"https://" + kSite + ".evil.example/", false, false, false},
      {"https://evil" + kSite + "/", false, false, false},
      {"wss://" + kSite + "/", false, false, false},
      {"http://" + kLoopback + ":3000/", false, false, true},
      {"http://" + kLoopback + ":3000/any?thing#at-all", false, false, true},
      {"http://" + kLoopback + ":3001/", false, false, false},
      {"http://" + kLoopback + "/", false, false, false},
      {"https://" + kLoopback + ":3000/", false, false, false},
      {"http://127.0.0.1:3000/", false, false, false},
  };
  for (const Case& c : cases) {
    auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed.has_value()) << c.url;
    EXPECT_EQ(site->matches(*parsed), c.site) << c.url;
    EXPECT_EQ(www->matches(*parsed), c.www) << c.url;
    EXPECT_EQ(loopback->matches(*parsed), c.loopback) << c.url;
  }
}

TEST(AccessPattern, MatchingIsCaseSensitiveAfterParsing) {
  // The parser lower-cases scheme and host, so these still match; the path keeps its case.
  auto pattern = compile_access_pattern("https://example.com/Admin/*");
  ASSERT_TRUE(pattern.has_value());
  auto upper_host = url::parse("HTTPS://EXAMPLE.COM/Admin/x");
  auto lower_path = url::parse("https://example.com/admin/x");
  ASSERT_TRUE(upper_host && lower_path);
  EXPECT_TRUE(pattern->matches(*upper_host));
  EXPECT_FALSE(pattern->matches(*lower_path));
}

TEST(AccessPattern, RegexpComponentsMatchThroughTheEngine) {
  // Exercises the regex path of matches() (not the literal shortcuts).
  auto pattern = compile_access_pattern("https://{:sub.}?example.com/:id(\\d+)");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  for (const auto& [text, expected] :
       std::initializer_list<std::pair<const char*, bool>>{{"https://example.com/42", true},
                                                           {"https://a.example.com/42", true},
                                                           {"https://a.b.example.com/42", false},
                                                           {"https://example.com/x42", false},
                                                           {"https://example.com/42/", false}}) {
    auto parsed = url::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(pattern->matches(*parsed), expected) << text;
  }
}

}  // namespace
