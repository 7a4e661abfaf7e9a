// IPv4 host parsing and serialisation.
#include <charconv>

#include "url/host_parser.h"

namespace url::detail {
namespace {

// Anything above this is out of range for every check the parser makes; parts are
// saturated there instead of growing without bound, so "999999999999999999999" is simply
// too large rather than wrapping around.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-"0" octal.
// The parser reports no validation errors, so whether a part was non-decimal is not kept.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view input) noexcept {
  // Work on the last part only: strictly splitting on "." and dropping one empty last part.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  // Most domains end in a letter that no number can end in.
  if (input.empty()) return false;
  const char final = input.back();
  if (!((final >= '0' && final <= '9') || (final >= 'a' && final <= 'f') ||
        (final >= 'A' && final <= 'F') || final == 'x' || final == 'X'))
    return false;
  const auto dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last)
      if (c < '0' || c > '9') {
        all_digits = false;
        break;
      }
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) noexcept {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') {
    // A trailing "." leaves an empty last part, which is dropped (unless it is the only one,
    // which then fails as a non-numeric part).
    if (input.size() > 1) input.remove_suffix(1);
  }
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::unexpected(ParseError::InvalidIpv4Address);
    const auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(ParseError::InvalidIpv4Address);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::unexpected(ParseError::InvalidIpv4Address);
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::unexpected(ParseError::InvalidIpv4Address);
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  char buf[16];
  char* p = buf;
  for (int shift = 24; shift >= 0; shift -= 8) {
    p = std::to_chars(p, buf + sizeof buf, (address >> shift) & 0xFF).ptr;
    // Always room ("255.255.255.255" is 15 bytes); the test tells the compiler so.
    if (shift != 0 && p != buf + sizeof buf) *p++ = '.';
  }
  out.append(buf, p);
}

}  // namespace url::detail
