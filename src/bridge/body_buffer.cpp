#include "bridge/body_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace bridge {

BodyBuffer::BodyBuffer(std::span<const std::uint8_t> bytes) {
  reserve(bytes.size() + kSlack);
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  size_ = bytes.size();
}

BodyBuffer::BodyBuffer(BodyBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

BodyBuffer& BodyBuffer::operator=(BodyBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

BodyBuffer::~BodyBuffer() { std::free(data_); }

void BodyBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // realloc: large blocks are moved by remapping pages, not by copying them.
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
}

}  // namespace bridge
