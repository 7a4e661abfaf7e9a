#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "url/utf8.h"

namespace {

struct DecodeCase {
  std::string_view bytes;
  std::optional<char32_t> code_point;
  std::size_t advance;
};

TEST(Utf8Decode, WellFormedSequencesDecodeAndIllFormedBytesStepByOne) {
  const DecodeCase cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC0\x80", std::nullopt, 1},          // overlong
      {"\xED\xA0\x80", std::nullopt, 1},      // surrogate
      {"\xE2\x82", std::nullopt, 1},          // truncated
      {"\xF4\x90\x80\x80", std::nullopt, 1},  // above U+10FFFF
      {"\x80", std::nullopt, 1},              // lone continuation byte
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(url::decode_utf8_code_point(c.bytes, pos), c.code_point)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(pos, c.advance) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
