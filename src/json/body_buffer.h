// A request body as the transport reads it: bytes written once into room that was never
// zero-filled, and kept where they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace json_engine {

using Bytes = std::vector<std::uint8_t>;

class BodyBuffer {
 public:
  // Room kept after the bytes once a body is read, so a parser that reads ahead in blocks
  // can work in place.
  static constexpr std::size_t kSlack = 64;
  // From this size on the room is mapped pages of its own, which grow by remapping: a large
  // body is never copied to make room for more of it.
  static constexpr std::size_t kMapFrom = 256 * 1024;

  BodyBuffer() noexcept = default;
  // A copy, for bodies that do not come from the engine.
  BodyBuffer(std::span<const std::uint8_t> bytes);
  BodyBuffer(const Bytes& bytes) : BodyBuffer(std::span<const std::uint8_t>(bytes)) {}
  BodyBuffer(BodyBuffer&& other) noexcept;
  BodyBuffer& operator=(BodyBuffer&& other) noexcept;
  BodyBuffer(const BodyBuffer& other) : BodyBuffer(std::span(other.data_, other.size_)) {}
  BodyBuffer& operator=(const BodyBuffer& other) {
    if (this != &other) *this = BodyBuffer(other);
    return *this;
  }
  ~BodyBuffer();

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint8_t* begin() const noexcept { return data_; }
  const std::uint8_t* end() const noexcept { return data_ + size_; }
  std::string_view text() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

  // At least `capacity` bytes of room in all; the bytes are kept, the new room is left as it
  // is. Large room grows without copying the bytes. Throws std::bad_alloc.
  void reserve(std::size_t capacity);
  // The room to ask for when the buffer is full: a small body stays small, a large one
  // reaches its size in few steps.
  std::size_t next_capacity() const noexcept {
    return capacity_ < 16 * 1024 ? 16 * 1024 : capacity_ < kMapFrom ? kMapFrom : 2 * capacity_;
  }
  // The room after the bytes: write into it, then commit() what was written.
  std::span<std::uint8_t> spare() noexcept { return {data_ + size_, capacity_ - size_}; }
  void commit(std::size_t count) noexcept { size_ += count; }

  Bytes to_bytes() const { return Bytes(begin(), end()); }

  friend bool operator==(const BodyBuffer& a, std::span<const std::uint8_t> b) noexcept {
    return a.text() == std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace json_engine
