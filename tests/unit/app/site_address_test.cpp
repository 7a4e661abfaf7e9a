/*
 * Checks how a configured address becomes the home URL and the host derived from it.
 * choose_site_address picks between a given value and the default, parse_home_url turns that text
 * into a URL or a failure name, and home_host_of takes the host from the parsed URL. One table
 * drives parsing and host derivation together, because the second step needs the result of the
 * first. strip_www_prefix is also called directly, on bare host text that never passes through the
 * URL parser.
 */
#include "app/site_address.h"

#include <gtest/gtest.h>

#include "build_config.h"

namespace {

using app::choose_site_address;
using app::home_host_of;
using app::parse_home_url;

TEST(SiteAddress, VariableOverridesTheDefaultOnlyWhenSetAndUtf8) {
  const std::string_view def = build_config::kDefaultSiteAddress;
  EXPECT_EQ(choose_site_address(std::nullopt, def), def);
  EXPECT_EQ(choose_site_address("http://localhost:3000", def), "http://localhost:3000");
  // An empty value is a value: it is not replaced (and then fails to parse).
  EXPECT_EQ(choose_site_address("", def), "");
  // Not UTF-8: silently the default.
  EXPECT_EQ(choose_site_address("https://\xff\xfe.example/", def), def);
  // 0xC3 opens a two-byte sequence that the string ends before completing, so a truncated
  // character must be refused as well as bytes that never occur in UTF-8.
  EXPECT_EQ(choose_site_address("https://caf\xc3", def), def);
  // Used unchanged: no trimming here (the URL parser does its own).
  EXPECT_EQ(choose_site_address("  https://a.example/  ", def), "  https://a.example/  ");
}

TEST(SiteAddress, DefaultAddressParsesToTheSiteHost) {
  auto home = parse_home_url(build_config::kDefaultSiteAddress);
  ASSERT_TRUE(home.has_value()) << home.error();
  EXPECT_EQ(home->href(), std::string("https://") + build_config::kSiteHost + "/");
  EXPECT_EQ(home_host_of(*home), std::string(build_config::kSiteHost));
}

struct HomeCase {
  const char* address;
  const char* href;       // nullptr: parsing fails
  const char* home_host;  // nullptr: absent (or, when href is nullptr, the failure name)
};

class HomeUrlAndHost : public testing::TestWithParam<HomeCase> {};

TEST_P(HomeUrlAndHost, Derives) {
  const HomeCase& c = GetParam();
  auto home = parse_home_url(c.address);
  if (c.href == nullptr) {
    ASSERT_FALSE(home.has_value()) << home->href();
    // A failure row reuses home_host for the expected failure name, so such a row must set it.
    EXPECT_EQ(home.error(), c.home_host);
    return;
  }
  ASSERT_TRUE(home.has_value()) << home.error();
  EXPECT_EQ(home->href(), c.href);
  auto host = home_host_of(*home);
  if (c.home_host == nullptr) {
    EXPECT_FALSE(host.has_value()) << *host;
  } else {
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(*host, c.home_host);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeUrlAndHost,
    testing::Values(
        // Failures, named as start-up reports them.
        HomeCase{"", nullptr, "RelativeUrlWithoutBase"},
        HomeCase{"zoduviredez.com", nullptr, "RelativeUrlWithoutBase"},
        HomeCase{"https://zodu viredez.com", nullptr, "InvalidDomainCharacter"},
        HomeCase{"https://zoduviredez.com:99999", nullptr, "InvalidPort"},
        HomeCase{"https://", nullptr, "EmptyHost"},
        HomeCase{"http://[::1", nullptr, "InvalidIpv6Address"},
        // Lower-cased before the prefix test.
        HomeCase{"HTTPS://WWW.ZODUVIREDEZ.COM", "https://www.zoduviredez.com/", "zoduviredez.com"},
        HomeCase{"https://www.zoduviredez.com/start?x=1", "https://www.zoduviredez.com/start?x=1",
                 "zoduviredez.com"},
        HomeCase{"https://www2.zoduviredez.com", "https://www2.zoduviredez.com/",
                 "www2.zoduviredez.com"},
        HomeCase{"https://wwwzoduviredez.com", "https://wwwzoduviredez.com/", "wwwzoduviredez.com"},
        HomeCase{"https://www.www.zoduviredez.com", "https://www.www.zoduviredez.com/",
                 "www.zoduviredez.com"},
        HomeCase{"https://www.", "https://www./", ""},
        HomeCase{"https://zoduviredez.com:443/", "https://zoduviredez.com/", "zoduviredez.com"},
        HomeCase{"http://127.0.0.1:3000", "http://127.0.0.1:3000/", "127.0.0.1"},
        HomeCase{"http://[::1]:3000/", "http://[::1]:3000/", "[::1]"},
        HomeCase{"http://localhost:3000", "http://localhost:3000/", "localhost"},
        HomeCase{"about:blank", "about:blank", nullptr},
        HomeCase{"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>", nullptr},
        HomeCase{"file:///tmp/index.html", "file:///tmp/index.html", nullptr}));

TEST(SiteAddress, WwwPrefixIsRemovedOnceAndOnlyInLowerCase) {
  EXPECT_EQ(app::strip_www_prefix("www.a.example"), "a.example");
  EXPECT_EQ(app::strip_www_prefix("www.www.a"), "www.a");
  EXPECT_EQ(app::strip_www_prefix("www."), "");
  EXPECT_EQ(app::strip_www_prefix("www"), "www");
  EXPECT_EQ(app::strip_www_prefix("WWW.a"), "WWW.a");
  EXPECT_EQ(app::strip_www_prefix(""), "");
}

}  // namespace
