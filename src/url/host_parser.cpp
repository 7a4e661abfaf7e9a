// The host parser: IPv6 literal, opaque host, or domain (possibly an IPv4 address).
#include "url/host_parser.h"

#include "url/percent_encoding.h"
#include "url/utf8.h"

namespace url::detail {

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

std::expected<void, ParseError> parse_opaque_host(std::string_view input, std::string& out) {
  for (unsigned char c : input)
    if (is_forbidden_host_code_point(c)) return std::unexpected(ParseError::InvalidDomainCharacter);
  out.clear();
  append_percent_encoded(out, input, kC0ControlSet);
  return {};
}

// Callers pass UTF-8 input (the URL parser repairs its input before it starts).
std::expected<HostKind, ParseError> parse_host(std::string_view input, bool is_opaque,
                                               std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']')
      return std::unexpected(ParseError::InvalidIpv6Address);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    out.clear();
    out += '[';
    serialize_ipv6(*address, out);
    out += ']';
    return HostKind::Ipv6;
  }
  if (is_opaque) {
    if (auto r = parse_opaque_host(input, out); !r) return std::unexpected(r.error());
    return out.empty() ? HostKind::Empty : HostKind::Opaque;
  }
  // Percent-decoding and UTF-8 decoding are skipped when they cannot change anything.
  // The parser's input is well-formed UTF-8 already, so only percent-decoding can make the
  // domain ill-formed.
  std::string decoded;
  std::string_view domain = input;
  if (domain.find('%') != std::string_view::npos) [[unlikely]] {
    decoded = percent_decode(domain);
    if (!is_ascii(decoded) && !is_valid_utf8(decoded)) decoded = replace_invalid_utf8(decoded);
    domain = decoded;
  }
  if (auto r = domain_to_ascii_into(domain, out); !r) return std::unexpected(r.error());
  if (ends_in_a_number(out)) {
    const auto ipv4 = parse_ipv4(out);
    if (!ipv4) return std::unexpected(ipv4.error());
    out.clear();
    serialize_ipv4(*ipv4, out);
    return HostKind::Ipv4;
  }
  return HostKind::Domain;
}

}  // namespace url::detail
