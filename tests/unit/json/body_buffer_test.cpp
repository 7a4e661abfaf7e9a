#include "json/body_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace json_engine {
namespace {

// Fills the buffer the way the transport does, chunk by chunk into its spare room, across
// the small and the mapped forms, and checks that every byte survives each growth and a move.
TEST(BodyBuffer, GrowsKeepingItsBytes) {
  for (const std::size_t total : {std::size_t{0}, std::size_t{2}, std::size_t{16 * 1024},
                                  BodyBuffer::kMapFrom + 1, std::size_t{3 * 1024 * 1024 + 7}}) {
    BodyBuffer body;
    std::size_t written = 0;
    while (written < total) {
      if (body.capacity() - body.size() < BodyBuffer::kSlack + 1) {
        body.reserve(body.next_capacity());
      }
      auto room = body.spare();
      const std::size_t n = std::min(total - written, room.size() - BodyBuffer::kSlack);
      for (std::size_t i = 0; i < n; ++i) room[i] = static_cast<std::uint8_t>((written + i) * 7);
      body.commit(n);
      written += n;
    }
    BodyBuffer moved = std::move(body);
    EXPECT_TRUE(body.empty());
    ASSERT_EQ(moved.size(), total);
    bool same = true;
    for (std::size_t i = 0; i < total; ++i)
      same = same && moved.data()[i] == static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(same) << total;
    EXPECT_EQ(moved.to_bytes().size(), total);
  }
}

TEST(BodyBuffer, CopiesBytesWithRoomAfterThem) {
  const BodyBuffer body(Bytes{0, 1, 255});
  EXPECT_EQ(body, (Bytes{0, 1, 255}));
  EXPECT_GE(body.capacity(), body.size() + BodyBuffer::kSlack);
  EXPECT_EQ(body.text(), std::string_view("\x00\x01\xff", 3));
  EXPECT_TRUE(BodyBuffer().empty());
  const BodyBuffer copy = body;  // a request body held in a copied Body
  EXPECT_EQ(copy, (Bytes{0, 1, 255}));
  EXPECT_NE(copy.data(), body.data());
}

}  // namespace
}  // namespace json_engine
