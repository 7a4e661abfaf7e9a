// The per-launch invoke key: a secret that proves a page request comes from a document the
// shell injected its scripts into.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace bridge {

// Fills `out` from the kernel random source (getrandom), falling back to /dev/urandom when
// the call is unavailable. The error is the system error text of the last attempt.
std::expected<void, std::string> fill_os_random(std::span<std::uint8_t> out);

// Z85 encoding (ZeroMQ RFC 32). The input length must be a multiple of 4; each 4 bytes
// become 5 printable characters.
std::string z85_encode(std::span<const std::uint8_t> bytes);

class InvokeKey {
 public:
  static constexpr std::size_t kRandomBytes = 16;
  static constexpr std::size_t kTextSize = 20;

  // A fresh key from the operating system's random source; the error is that source's error.
  static std::expected<InvokeKey, std::string> generate();
  // A key from given bytes (tests, and callers that have their own random source).
  static InvokeKey from_bytes(std::span<const std::uint8_t, kRandomBytes> bytes);

  // The 20 printable characters embedded in the page scripts.
  std::string_view text() const noexcept { return text_; }

  // Compares `candidate` with the key in time that does not depend on where they differ.
  bool matches(std::string_view candidate) const noexcept;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace bridge
