// Domain to ASCII: the ASCII fast path, and long domains that are converted in pieces.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

TEST(DomainToAscii, Cases) {
  struct Case {
    const char* domain;
    const char* ascii;  // nullptr: failure
  };
  const Case cases[] = {
      {"example.com", "example.com"},
      {"EXAMPLE.Com", "example.com"},
      {"a..b.", "a..b."},
      {"-a-.b--c", "-a-.b--c"},
      {"xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
      {"XN--MNCHEN-3YA.DE", "xn--mnchen-3ya.de"},
      {"m\xC3\xBCnchen.de", "xn--mnchen-3ya.de"},
      {"\xEF\xBC\xA1\xE3\x80\x82"
       "com",
       "a.com"},  // full-width A and ideographic full stop
      {"xn--", nullptr},
      {"xn--a", nullptr},
      {"xn--zca.xn--a", nullptr},
      {"a\xE2\x80\x8D"
       "b",
       nullptr},  // ZERO WIDTH JOINER outside its context
      {"\xD7\x90"
       "1.\xD7\x91",
       "xn--1-zhc.xn--5db"},     // right-to-left labels
      {"1a.\xD7\x90", nullptr},  // an LTR label breaking the Bidi rule
      {"a b", nullptr},
      {"a%b", nullptr},
      {"\xC2\xAD", nullptr},  // maps to nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    const auto r = url::domain_to_ascii(c.domain);
    if (c.ascii == nullptr) {
      EXPECT_FALSE(r.has_value()) << *r;
    } else {
      ASSERT_TRUE(r.has_value()) << url::error_name(r.error());
      EXPECT_EQ(*r, c.ascii);
    }
  }
}

std::string repeat(std::string_view label, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += label;
    out += '.';
  }
  return out;
}

// Many-label domains go to ICU a few labels at a time; the result must be what converting the
// whole domain gives, including the domain-wide Bidi condition.
TEST(DomainToAscii, ManyLabelsMatchAShortDomain) {
  const auto one = url::domain_to_ascii("\xC3\xA9x");
  ASSERT_TRUE(one);
  const auto many = url::domain_to_ascii(repeat("\xC3\xA9x", 500) + "Z");
  ASSERT_TRUE(many);
  EXPECT_EQ(*many, repeat(*one, 500) + "z");

  // A right-to-left label at the far end makes the whole domain a Bidi domain name, so a
  // digit-led label at the start breaks the Bidi rule in a long domain as in a short one.
  EXPECT_FALSE(url::domain_to_ascii("1a." + repeat("\xC3\xA9x", 2) + "\xD7\x90"));
  EXPECT_FALSE(url::domain_to_ascii("1a." + repeat("\xC3\xA9x", 500) + "\xD7\x90"));
  EXPECT_TRUE(url::domain_to_ascii("1a." + repeat("\xC3\xA9x", 500) + "b"));
  const auto rtl = url::domain_to_ascii(repeat("\xD7\x90", 300) + "\xD7\x91");
  ASSERT_TRUE(rtl);
  EXPECT_EQ(*rtl, repeat("xn--4db", 300) + "xn--5db");
  // An invalid label anywhere fails the whole domain.
  EXPECT_FALSE(url::domain_to_ascii(repeat("\xC3\xA9x", 400) + "xn--a." + repeat("b", 100)));
}

}  // namespace
