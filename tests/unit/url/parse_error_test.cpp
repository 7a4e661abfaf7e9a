// Which failure name each kind of bad input produces. Start-up reports these names to the
// user, so they are part of the interface.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

using url::ParseError;

struct FailureCase {
  const char* input;
  const char* base;  // nullptr: no base
  ParseError expected;
};

TEST(ParseError, EachFailurePointHasItsName) {
  const FailureCase cases[] = {
      // A special URL without a host, also when userinfo or a port stands where it would be.
      {"http://", nullptr, ParseError::EmptyHost},
      {"https://?x", nullptr, ParseError::EmptyHost},
      {"http://user@/", nullptr, ParseError::EmptyHost},
      {"http://:80/", nullptr, ParseError::EmptyHost},
      {"sc://user@/", nullptr, ParseError::EmptyHost},
      // Domain to ASCII fails, or maps the whole host away.
      {"https://xn--/", nullptr, ParseError::IdnaError},
      {"https://xn--a.com/", nullptr, ParseError::IdnaError},
      {"https://\xC2\xAD/", nullptr, ParseError::IdnaError},
      {"https://%C2%AD/", nullptr, ParseError::IdnaError},
      {"https://\xEF\xBF\xBD/", nullptr, ParseError::IdnaError},
      {"https://\xFF/", nullptr, ParseError::IdnaError},
      // Ports.
      {"http://a:b/", nullptr, ParseError::InvalidPort},
      {"http://a:65536/", nullptr, ParseError::InvalidPort},
      {"http://a:99999999999999999999/", nullptr, ParseError::InvalidPort},
      {"http://a:8o/", nullptr, ParseError::InvalidPort},
      {"sc://a:-1/", nullptr, ParseError::InvalidPort},
      // Hosts that end in a number but are no IPv4 address.
      {"http://1.2.3.256/", nullptr, ParseError::InvalidIpv4Address},
      {"http://256.1.1.1/", nullptr, ParseError::InvalidIpv4Address},
      {"http://4294967296/", nullptr, ParseError::InvalidIpv4Address},
      {"http://0x100000000/", nullptr, ParseError::InvalidIpv4Address},
      {"http://99999999999999999999999999999/", nullptr, ParseError::InvalidIpv4Address},
      {"http://1.2.3.4.5/", nullptr, ParseError::InvalidIpv4Address},
      {"http://foo.09/", nullptr, ParseError::InvalidIpv4Address},
      {"http://foo.0x/", nullptr, ParseError::InvalidIpv4Address},
      // IPv6 literals.
      {"http://[::1/", nullptr, ParseError::InvalidIpv6Address},
      {"http://[::1]x/", nullptr, ParseError::InvalidIpv6Address},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, ParseError::InvalidIpv6Address},
      {"http://[1::2::3]/", nullptr, ParseError::InvalidIpv6Address},
      {"http://[::1.2.3.256]/", nullptr, ParseError::InvalidIpv6Address},
      {"http://[g::]/", nullptr, ParseError::InvalidIpv6Address},
      {"sc://[::1/", nullptr, ParseError::InvalidIpv6Address},
      // Forbidden host and domain code points, raw or percent-encoded.
      {"http://a b/", nullptr, ParseError::InvalidDomainCharacter},
      {"http://a%20b/", nullptr, ParseError::InvalidDomainCharacter},
      {"http://a<b/", nullptr, ParseError::InvalidDomainCharacter},
      {"http://a%25b/", nullptr, ParseError::InvalidDomainCharacter},
      {"http://a\x7F"
       "b/",
       nullptr, ParseError::InvalidDomainCharacter},
      {"http://a^b/", nullptr, ParseError::InvalidDomainCharacter},
      {"http://\xE2\x80\x8B a/", nullptr, ParseError::InvalidDomainCharacter},
      {"sc://a b/", nullptr, ParseError::InvalidDomainCharacter},
      {"sc://a|b/", nullptr, ParseError::InvalidDomainCharacter},
      // No scheme and nothing to resolve against.
      {"", nullptr, ParseError::RelativeUrlWithoutBase},
      {"foo", nullptr, ParseError::RelativeUrlWithoutBase},
      {"//host/path", nullptr, ParseError::RelativeUrlWithoutBase},
      {"1http://a/", nullptr, ParseError::RelativeUrlWithoutBase},
      {"   ", nullptr, ParseError::RelativeUrlWithoutBase},
      // A relative reference against a base with an opaque path.
      {"foo", "mailto:someone@example.com", ParseError::RelativeUrlWithCannotBeABaseBase},
      {"?q", "data:text/plain,x", ParseError::RelativeUrlWithCannotBeABaseBase},
      // A base that fails gives its own failure.
      {"/x", "http://a b/", ParseError::InvalidDomainCharacter},
      {"/x", "nobase", ParseError::RelativeUrlWithoutBase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("input: ") + c.input +
                 (c.base ? std::string(" base: ") + c.base : ""));
    const auto result =
        c.base ? url::parse(c.input, std::string_view(c.base)) : url::parse(c.input);
    ASSERT_FALSE(result.has_value()) << result->href();
    EXPECT_EQ(url::error_name(result.error()), url::error_name(c.expected));
  }
}

TEST(ParseError, HostOverrideOnOpaquePath) {
  auto u = url::parse("mailto:someone@example.com");
  ASSERT_TRUE(u);
  for (const auto state : {url::State::Host, url::State::Hostname}) {
    const auto r = u->parse_with_override("example.org", state);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ParseError::SetHostOnCannotBeABaseUrl);
  }
  EXPECT_EQ(u->href(), "mailto:someone@example.com");
}

TEST(ParseError, NamesAreSpelledLikeTheEnumerators) {
  const std::pair<ParseError, const char*> names[] = {
      {ParseError::EmptyHost, "EmptyHost"},
      {ParseError::IdnaError, "IdnaError"},
      {ParseError::InvalidPort, "InvalidPort"},
      {ParseError::InvalidIpv4Address, "InvalidIpv4Address"},
      {ParseError::InvalidIpv6Address, "InvalidIpv6Address"},
      {ParseError::InvalidDomainCharacter, "InvalidDomainCharacter"},
      {ParseError::RelativeUrlWithoutBase, "RelativeUrlWithoutBase"},
      {ParseError::RelativeUrlWithCannotBeABaseBase, "RelativeUrlWithCannotBeABaseBase"},
      {ParseError::SetHostOnCannotBeABaseUrl, "SetHostOnCannotBeABaseUrl"},
      {ParseError::Overflow, "Overflow"},
  };
  for (const auto& [error, name] : names) EXPECT_EQ(url::error_name(error), name);
}

}  // namespace
