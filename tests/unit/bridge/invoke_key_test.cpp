/*
 * Checks the text encoding of invoke keys against fixed vectors, then the keys themselves:
 * generated ones for length, character range and freshness, and one built from known bytes for
 * exact matching.
 */
#include "bridge/invoke_key.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

TEST(Z85, EncodesTheRfcTestVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(bridge::z85_encode(bytes), "HelloWorld");
}

// Each 4 bytes become 5 characters, so the smallest and largest groups stand side by side.
TEST(Z85, EncodesExtremes) {
  const std::array<std::uint8_t, 8> bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bridge::z85_encode(bytes), "00000%nSc0");
}

TEST(InvokeKey, IsTwentyPrintableCharactersAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto key = bridge::InvokeKey::generate();
    ASSERT_TRUE(key.has_value()) << key.error();
    // 16 bytes make four groups of 5 characters.
    ASSERT_EQ(key->text().size(), 20u);
    for (char c : key->text()) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
    seen.emplace(key->text());
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(InvokeKey, MatchesOnlyItsOwnText) {
  std::array<std::uint8_t, 16> bytes{};
  // Gives 0, 17 and so on up to 255, which still fits a byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  const auto key = bridge::InvokeKey::from_bytes(bytes);
  const std::string text(key.text());
  EXPECT_TRUE(key.matches(text));
  std::string last_changed = text;
  // Picks b when the character is already a, so the text surely changes.
  last_changed.back() = last_changed.back() == 'a' ? 'b' : 'a';
  std::string first_changed = text;
  first_changed.front() = first_changed.front() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(key.matches(last_changed));
  EXPECT_FALSE(key.matches(first_changed));
  EXPECT_FALSE(key.matches(text.substr(0, 19)));
  EXPECT_FALSE(key.matches(text + "x"));
  EXPECT_FALSE(key.matches(""));
}

}  // namespace
