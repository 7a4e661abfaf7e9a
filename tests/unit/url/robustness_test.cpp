// Hostile or malformed input: no crash, no hang, and the result the standard defines.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"
#include "url/utf8.h"

namespace {

TEST(Robustness, OneMebibyteHost) {
  const std::string label(1 << 20, 'a');
  const auto ascii = url::parse("https://" + label + "/x");
  ASSERT_TRUE(ascii);
  EXPECT_EQ(ascii->hostname().size(), label.size());

  // Through ICU: one non-ASCII code point sends the host there. ICU's Punycode encoder
  // refuses labels of 1000 code points or more, which ends as a domain-to-ASCII failure.
  const std::string idn = "https://\xC3\xA9";
  // One é and 998 letters make 999 code points, the longest label that stays under the limit.
  const auto long_label = url::parse(idn + std::string(998, 'b') + "/");
  ASSERT_TRUE(long_label);
  EXPECT_EQ(long_label->hostname().substr(0, 4), "xn--");
  const auto huge_label = url::parse(idn + std::string(1 << 20, 'b') + "/");
  ASSERT_FALSE(huge_label);
  EXPECT_EQ(huge_label.error(), url::ParseError::IdnaError);
  std::string many_labels = idn;
  // Each round adds 8 bytes, two for é and six for "abcde.", so the host grows by 1 MiB while its
  // labels stay short. The literal is split because "a" after \xA9 would be read as another hex
  // digit.
  for (int i = 0; i < (1 << 20) / 8; ++i)
    many_labels +=
        "\xC3\xA9"
        "abcde.";
  const auto mapped = url::parse(many_labels + "/");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->hostname().substr(0, 4), "xn--");

  // A host made only of digits is treated as an IPv4 number, so the overflow is reported as a bad
  // address and not as an odd domain name.
  const auto digits = url::parse("http://" + std::string(1 << 20, '9') + "/");
  ASSERT_FALSE(digits);
  EXPECT_EQ(digits.error(), url::ParseError::InvalidIpv4Address);

  const auto ipv6 = url::parse("http://[" + std::string(1 << 20, ':') + "]/");
  ASSERT_FALSE(ipv6);
  EXPECT_EQ(ipv6.error(), url::ParseError::InvalidIpv6Address);
}

TEST(Robustness, OverlongComponents) {
  const std::string big(1 << 20, 'x');
  const auto u = url::parse("https://u:" + big + "@h:00000000000000000000000443/" + big + "?" +
                            big + "#" + big);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->password().size(), big.size());
  // Leading zeros do not count towards the port's range. The value is 443, the default for https,
  // so port() is empty.
  EXPECT_EQ(u->port(), "");
  // The extra character is the leading "/", and for search and hash below it is "?" and "#".
  EXPECT_EQ(u->pathname().size(), big.size() + 1);
  EXPECT_EQ(u->search().size(), big.size() + 1);
  EXPECT_EQ(u->hash().size(), big.size() + 1);
  const auto port = url::parse("https://h:" + std::string(1 << 20, '9') + "/");
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), url::ParseError::InvalidPort);
}

TEST(Robustness, NulBytes) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded NUL, which a plain C string would drop. In the
  // host a NUL is an error, while in the other components it is percent-encoded.
  const auto in_host = url::parse("http://a\0b/"s);
  ASSERT_FALSE(in_host);
  EXPECT_EQ(in_host.error(), url::ParseError::InvalidDomainCharacter);
  const auto elsewhere = url::parse("http://u\0:p\0@a/p\0?q\0#f\0g"s);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->href(), "http://u%00:p%00@a/p%00?q%00#f%00g");
  // A leading or trailing NUL is a C0 control and stripped.
  const auto stripped = url::parse("\0http://a/\0"s);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->href(), "http://a/");
  const auto opaque = url::parse("sc:\0x"s);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->pathname(), "%00x");
}

TEST(Robustness, InvalidUtf8IsReplacedLikeTheDecoderDoes) {
  struct Case {
    const char* input;
    const char* href;
  };
  // The number of replacements depends on how far a sequence is valid. E2 82 is a proper start of
  // a three-byte character, so it yields one U+FFFD. After ED the byte A0 is not allowed, so ED,
  // A0 and 80 are replaced one by one.
  const Case cases[] = {
      {"http://a/\xFF", "http://a/%EF%BF%BD"},
      // A truncated sequence is one replacement; a bad continuation is reprocessed.
      {"http://a/\xE2\x82", "http://a/%EF%BF%BD"},
      {"http://a/\xE2\x82x", "http://a/%EF%BF%BDx"},
      {"http://a/\xE2\x82\xE2\x82\xAC", "http://a/%EF%BF%BD%E2%82%AC"},
      // Overlong forms, surrogates and code points above U+10FFFF: one per byte.
      {"http://a/\xC0\xAF", "http://a/%EF%BF%BD%EF%BF%BD"},
      {"http://a/\xED\xA0\x80", "http://a/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://a/\xF4\x90\x80\x80", "http://a/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://a/?\xF0\x9F\x98", "http://a/?%EF%BF%BD"},
      {"http://a/#\x80", "http://a/#%EF%BF%BD"},
      {"sc:\xFE", "sc:%EF%BF%BD"},
      {"http://\xFF@a/", "http://%EF%BF%BD@a/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto u = url::parse(c.input);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->href(), c.href);
  }
  // These bytes would encode U+DFFF, a surrogate. The next line has U+10FFFF, the highest code
  // point there is.
  EXPECT_FALSE(url::detail::is_valid_utf8("\xED\xBF\xBF"));
  EXPECT_TRUE(url::detail::is_valid_utf8("\xF4\x8F\xBF\xBF \xE2\x82\xAC"));
}

TEST(Robustness, DeepDotSegments) {
  std::string input = "http://h/a/b";
  // The three spellings of ".." take turns, and percent-encoded dots count in either letter case.
  // Two of them empty the path, and the rest must do nothing at the root.
  for (int i = 0; i < 100000; ++i) input += i % 3 == 0 ? "/.." : i % 3 == 1 ? "/%2e%2E" : "/.%2e";
  input += "/c";
  const auto u = url::parse(input);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "http://h/c");

  std::string relative;
  for (int i = 0; i < 100000; ++i) relative += "../";
  const auto r = url::parse(relative + "x", std::string_view("file:///C:/a/b"));
  ASSERT_TRUE(r);
  // In a file URL the drive letter is not removed by "..", so climbing stops at "C:".
  EXPECT_EQ(r->href(), "file:///C:/x");
}

TEST(Robustness, ManyAtSignsAndBrackets) {
  const auto u = url::parse("http://" + std::string(100000, '@') + "h/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host(), "h");
  // Only the last "@" ends the credentials. The 99999 before it belong to the username, each
  // encoded as the three characters "%40".
  EXPECT_EQ(u->username().size(), 3u * (100000 - 1));
  EXPECT_FALSE(url::parse("http://" + std::string(100000, '[') + "/"));
}

}  // namespace
