// The URL Standard's host parser and the host serialisers it needs.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Host parsing: a bracketed IPv6 address, an opaque host (is_opaque: the URL is not
// special), or a domain that goes through domain to ASCII and may turn out to be IPv4.
// On success `out` holds the host's serialisation; on failure it is unspecified.
std::expected<HostKind, ParseError> parse_host(std::string_view input, bool is_opaque,
                                               std::string& out);

// Domain to ASCII with beStrict false, writing the result to out (unspecified on failure).
std::expected<void, ParseError> domain_to_ascii_into(std::string_view domain, std::string& out);

// "Ends in a number": decides whether a domain is parsed as an IPv4 address.
bool ends_in_a_number(std::string_view input) noexcept;

// The IPv4 parser (dotted, with hexadecimal and octal parts and fewer than four parts).
std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) noexcept;
void serialize_ipv4(std::uint32_t address, std::string& out);

// The IPv6 parser, on the text between the brackets.
std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input) noexcept;
// Appends the bracket-less serialisation, with the first longest run of two or more zero
// pieces compressed to "::".
void serialize_ipv6(const Ipv6Address& address, std::string& out);

// The opaque-host parser of non-special URLs.
std::expected<void, ParseError> parse_opaque_host(std::string_view input, std::string& out);

namespace forbidden_table {
enum : std::uint8_t { kHost = 1, kDomain = 2 };
constexpr std::array<std::uint8_t, 256> build() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) t[c] = kHost | kDomain;
  for (int c = 0; c <= 0x1F; ++c) t[c] |= kDomain;
  t['%'] |= kDomain;
  t[0x7F] |= kDomain;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kTable = build();
}  // namespace forbidden_table

constexpr bool is_forbidden_host_code_point(unsigned char c) noexcept {
  return (forbidden_table::kTable[c] & forbidden_table::kHost) != 0;
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return (forbidden_table::kTable[c] & forbidden_table::kDomain) != 0;
}

}  // namespace url::detail
