// The one-pass parse of common URLs must agree with the full state machine. A tab after the
// first byte is removed by the parser and changes nothing else, but it sends the input past
// the one-pass parse, so the two parses of each input below are made by different code.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

std::string with_tab(std::string_view input) {
  std::string out(input);
  out.insert(out.size() < 2 ? out.size() : 1, "\t");
  return out;
}

void expect_same(const std::expected<url::Url, url::ParseError>& fast,
                 const std::expected<url::Url, url::ParseError>& full, std::string_view input) {
  SCOPED_TRACE(std::string(input));
  ASSERT_EQ(fast.has_value(), full.has_value());
  if (!fast) {
    EXPECT_EQ(fast.error(), full.error());
    return;
  }
  EXPECT_EQ(fast->href(), full->href());
  EXPECT_EQ(fast->scheme(), full->scheme());
  EXPECT_EQ(fast->username(), full->username());
  EXPECT_EQ(fast->password(), full->password());
  EXPECT_EQ(fast->host_kind(), full->host_kind());
  EXPECT_EQ(fast->host_serialized(), full->host_serialized());
  EXPECT_EQ(fast->port_number(), full->port_number());
  EXPECT_EQ(fast->path_view(), full->path_view());
  EXPECT_EQ(fast->query(), full->query());
  EXPECT_EQ(fast->fragment(), full->fragment());
  EXPECT_EQ(fast->is_special(), full->is_special());
  EXPECT_EQ(fast->has_opaque_path(), full->has_opaque_path());
  EXPECT_EQ(fast->origin(), full->origin());
  EXPECT_EQ(fast->host(), full->host());
  EXPECT_EQ(fast->search(), full->search());
  EXPECT_EQ(fast->hash(), full->hash());
  for (const auto* u : {&*fast, &*full})
    if (const auto valid = u->validate(); !valid)
      ADD_FAILURE() << u->href() << ": " << valid.error();
}

TEST(FastPath, AbsoluteUrlsMatchTheFullParser) {
  const std::string spaces(40, ' ');
  const std::string inputs[] = {
      "https://example.com",
      "https://example.com/",
      "HTTPS://WWW.EXAMPLE.COM:0443/A/B?Q#F",
      "Http://Example.COM.:8080",
      "http://localhost:80/",
      "ws://a/",
      "wss://a:443/x",
      "ftp://a:21/x",
      "https://a:/",
      "https://a:65535/",
      "https://a:65536/",
      "https://a:8x/",
      "https://a:80@b/",
      "https://user:pass@example.com/",
      "https://exa%41mple.com/",
      "https://ex ample.com/",
      "https://xn--mnchen-3ya.example/",
      "https://a.xn--i/",
      "https://xn-a.example/",
      "https://m\xC3\xBCnchen.example/",
      "https:///example.com/",
      "https:/example.com/",
      "https:\\\\example.com\\a\\b",
      "https://example.com\\a",
      "https://example.com/a\\b",
      "https://[::1]:8080/",
      "http://1/",
      "http://0x7f.1/",
      "http://192.168.0.257/",
      "http://999999999999/",
      "http://1.2.3.4.5/",
      "http://example.123/",
      "https://example.com/./a/../b/%2e/%2E%2e/c/.",
      "https://example.com/a/b/..",
      "https://example.com/..",
      "https://example.com/../../a",
      "https://example.com/.%2E/x/",
      "https://example.com/...",
      "https://example.com//a//",
      "https://example.com/a b/\"<>`{}^|/\x01\x7F",
      "https://example.com/" + spaces,
      "https://example.com/?" + spaces + "#" + spaces,
      "https://example.com/stra\xC3\x9F"
      "e/\xE2\x82\xAC",
      "https://example.com/\xFF\xFE",
      "https://example.com/a?b c'd\"e<f>g#h i`j",
      "https://example.com/a?#",
      "https://example.com#",
      "https://example.com?x#y?z#w",
      "https://example.com/a%zz%41",
      "https://averyveryverylonghostname.example.com/",
      "https://a.b-c.d_e.f~g!$&'()*+,;=/",
      "https://a\x7F"
      "b/",
  };
  for (const auto& input : inputs)
    expect_same(url::parse(input), url::parse(with_tab(input)), input);
}

TEST(FastPath, RelativeReferencesMatchTheFullParser) {
  const std::string long_path = "/" + std::string(200, 'p') + "/" + std::string(100, 'q');
  const std::string bases[] = {
      "https://example.com/docs/guide/index.html?x#y",
      "https://user:pw@example.com:8443/a/b",
      "http://1.2.3.4/",
      "https://example.com",
      "https://example.com" + long_path + "?q#f",
  };
  const std::string inputs[] = {
      "../api/",
      "page.html",
      "./",
      "..",
      "../../../../x",
      "a/./b/../c?d#e",
      "%2e%2e/x",
      "?q=1",
      "?",
      "#top",
      "#",
      "/root",
      "/",
      "//cdn.example.com/x.js",
      "//CDN.Example.com:443",
      "//user@host/",
      "///x",
      "//",
      "/\\x",
      "\\x",
      "a\\b",
      "a b?c d#e f",
      "1a:b",
      "mailto:x",
      "https:x",
      "http://other.example/",
      "x" + std::string(60, ' '),
      "\xC3\xA9t\xC3\xA9",
  };
  for (const auto& base_text : bases) {
    const auto base = url::parse(base_text);
    ASSERT_TRUE(base) << base_text;
    for (const auto& input : inputs) {
      SCOPED_TRACE(base_text);
      expect_same(url::parse(input, &*base), url::parse(with_tab(input), &*base), input);
    }
  }
}

// A URL reports its serialisation and path without copying them, and the views follow the
// URL through its setters.
TEST(FastPath, ViewsFollowTheSetters) {
  auto u = url::parse("https://example.com/a/b?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href_view(), "https://example.com/a/b?q#f");
  EXPECT_EQ(u->path_view(), "/a/b");
  u->set_pathname("/c");
  u->set_username("me");
  u->set_port("8080");
  u->set_search("");
  EXPECT_EQ(u->href_view(), "https://me@example.com:8080/c#f");
  EXPECT_EQ(u->path_view(), "/c");
  EXPECT_EQ(u->origin(), "https://example.com:8080");
  const url::Url fresh;
  EXPECT_EQ(fresh.href_view(), ":");
  EXPECT_EQ(fresh.path_view(), "");
}

}  // namespace
