// Z85 encoding of the invoke key. Input: bytes (a multiple of 4 of them are encoded).
// Oracle: 5 characters for every 4 bytes, all from the alphabet, decoding back to the bytes
// with a decoder written here; the key made from 16 bytes matches itself only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/invoke_key.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t n = size - size % 4;
  const std::string text = bridge::z85_encode(std::span<const std::uint8_t>(data, n));
  fuzz::check(text.size() == n / 4 * 5, "encoded length");
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t digit = kAlphabet.find(text[i + k]);
      fuzz::check(digit != std::string_view::npos, "a character outside the alphabet");
      value = value * 85 + digit;
    }
    fuzz::check(value <= 0xFFFFFFFFu, "a group above 32 bits");
    const std::size_t at = i / 5 * 4;
    for (std::size_t k = 0; k < 4; ++k) {
      fuzz::check(static_cast<std::uint8_t>(value >> (24 - 8 * k)) == data[at + k],
                  "decodes to other bytes");
    }
  }
  if (size >= bridge::InvokeKey::kRandomBytes) {
    const auto key = bridge::InvokeKey::from_bytes(
        std::span<const std::uint8_t, bridge::InvokeKey::kRandomBytes>(data, 16));
    fuzz::check(key.text().size() == bridge::InvokeKey::kTextSize, "key length");
    fuzz::check(key.matches(key.text()), "a key does not match itself");
    std::string other(key.text());
    other[data[16 % size] % other.size()] ^= 1;
    fuzz::check(!key.matches(other), "a key matches another text");
    fuzz::check(!key.matches(std::string(key.text()) + "x"), "a key matches a longer text");
  }
  return 0;
}
