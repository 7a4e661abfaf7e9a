// IPv6 host parsing and serialisation.
#include "url/host_parser.h"
#include "url/percent_encoding.h"

namespace url::detail {

// Fills address left to right, with piece_index as the next slot to write and compress as the slot
// just after a "::". Without a "::", exactly eight pieces must be written; with one, the pieces
// after it are moved to the end once the input is used up.
std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input) noexcept {
  constexpr auto failure = std::unexpected(ParseError::InvalidIpv6Address);
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reading past the end gives -1, so lookahead needs no bounds checks; the unsigned cast keeps
  // byte 0xFF from looking like the end.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return failure;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return failure;
    if (at(pointer) == ':') {
      if (compress) return failure;
      ++pointer;
      ++piece_index;
      // The skipped slot stays zero, so "::" stands for at least one zero piece, and a second "::"
      // fails.
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < n && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return failure;
      // The digits were read as hexadecimal, so step back and read them again as decimal.
      pointer -= length;
      // The dotted part fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return failure;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure;
          }
        }
        if (at(pointer) < '0' || at(pointer) > '9') return failure;
        while (at(pointer) >= '0' && at(pointer) <= '9') {
          const unsigned number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_piece) {
            // A first digit of 0 must stand alone: "0" passes, "01" fails.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return failure;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return failure;
          ++pointer;
        }
        // Two decimal numbers share a piece: 192 then 168 gives 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single trailing ":" fails here, while in "1::" the second colon is left for the next
      // round.
      if (at(pointer) == -1) return failure;
    } else if (at(pointer) != -1) {
      return failure;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // For "1::2", compress is 2 and piece_index 3, so one swap moves the 2 from slot 2 to slot 7.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return failure;
  }
  return address;
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // Find the first longest run of at least two zero pieces.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equal runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece, its own ":" is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written: 0x00A0 gives "a0", 0
      // gives "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
}

}  // namespace url::detail
