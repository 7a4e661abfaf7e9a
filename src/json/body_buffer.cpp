#include "json/body_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace json_engine {

namespace {

std::size_t page_rounded(std::size_t n) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// One released mapping kept for the next large body. A fresh mapping faults in every page it
// is written to, which costs more than reading the body into it; a page that sends large
// bodies one after another gets the same pages back. Up to kKeptAtMost, so a 64 MiB body
// does not stay resident after it is done.
constexpr std::size_t kKeptAtMost = 16 * 1024 * 1024;

struct KeptMapping {
  std::mutex mutex;
  void* data = nullptr;
  std::size_t capacity = 0;
};

KeptMapping& kept_mapping() {
  static KeptMapping* kept = new KeptMapping;  // never destroyed: released from any thread
  return *kept;
}

// The kept mapping, if there is one; {nullptr, 0} otherwise.
std::pair<void*, std::size_t> take_kept() {
  KeptMapping& kept = kept_mapping();
  std::lock_guard lock(kept.mutex);
  return {std::exchange(kept.data, nullptr), std::exchange(kept.capacity, 0)};
}

void unmap_or_keep(void* data, std::size_t capacity) {
  if (capacity <= kKeptAtMost) {
    KeptMapping& kept = kept_mapping();
    std::unique_lock lock(kept.mutex);
    if (kept.capacity < capacity) {
      std::swap(data, kept.data);
      std::swap(capacity, kept.capacity);
    }
    lock.unlock();
    if (data == nullptr) return;
  }
  munmap(data, capacity);
}

}  // namespace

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
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

BodyBuffer::~BodyBuffer() { release(); }

void BodyBuffer::release() noexcept {
  if (data_ == nullptr) return;
  if (capacity_ >= kMapFrom) {
    unmap_or_keep(data_, capacity_);
  } else {
    std::free(data_);
  }
}

void BodyBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity < kMapFrom) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return;
  }
  capacity = page_rounded(capacity);
  void* grown = nullptr;
  if (capacity_ >= kMapFrom) {
    grown = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
  } else {
    auto [kept, kept_capacity] = take_kept();
    if (kept != nullptr && kept_capacity < capacity) {
      grown = mremap(kept, kept_capacity, capacity, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) munmap(kept, kept_capacity);
    } else if (kept != nullptr) {
      grown = kept;
      capacity = kept_capacity;
    }
    if (grown == nullptr || grown == MAP_FAILED) {
      grown = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown == MAP_FAILED) throw std::bad_alloc();
    }
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
  }
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
}

}  // namespace json_engine
