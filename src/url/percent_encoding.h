// Percent-encode sets and percent-decoding (WHATWG URL Standard, "Percent-encoded bytes").
//
// Every set is one bit in a 256-entry table, so testing a byte against a set is one load.
// Bytes of 0x80 and above are in every set: encoding a code point's UTF-8 bytes one at a
// time is the same as UTF-8 percent-encoding the code point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kComponentSet = 1 << 6,
  kFormUrlencodedSet = 1 << 7,
};

namespace encode_table {
constexpr std::array<std::uint8_t, 256> build() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::uint8_t sets, std::string_view chars) {
    for (unsigned char c : chars) t[c] |= sets;
  };
  // Each set includes the ones before it, except that the fragment set and the query set
  // branch separately from the C0 control set.
  constexpr std::uint8_t all = 0xFF;
  for (int c = 0; c < 0x20; ++c) t[c] = all;
  for (int c = 0x7F; c < 0x100; ++c) t[c] = all;
  constexpr std::uint8_t from_query =
      kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  add(kFragmentSet | from_query, " \"<>");
  add(kFragmentSet, "`");
  add(from_query, "#");
  add(kSpecialQuerySet, "'");
  constexpr std::uint8_t from_path = kPathSet | kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  add(from_path, "?^`{}");
  constexpr std::uint8_t from_userinfo = kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  add(from_userinfo, "/:;=@[\\]|");
  constexpr std::uint8_t from_component = kComponentSet | kFormUrlencodedSet;
  add(from_component, "$%&+,");
  add(kFormUrlencodedSet, "!'()~");
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kTable = build();
}  // namespace encode_table

constexpr bool in_encode_set(unsigned char byte, EncodeSet set) noexcept {
  return (encode_table::kTable[byte] & set) != 0;
}

inline void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char triple[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(triple, 3);
}

// Appends input to out, percent-encoding every byte in the set. Runs of bytes that need no
// encoding are copied in one piece.
inline void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (in_encode_set(byte, set)) {
      out.append(input.data() + run, i - run);
      append_percent_encoded_byte(out, byte);
      run = i + 1;
    }
  }
  out.append(input.data() + run, input.size() - run);
}

constexpr bool is_ascii_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Percent-decodes bytes: "%" followed by two hex digits becomes that byte, anything else
// (including a lone "%") stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace url::detail
