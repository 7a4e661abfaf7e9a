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
  std::string decoded;
  std::string_view domain = input;
  if (domain.find('%') != std::string_view::npos) {
    decoded = percent_decode(domain);
    domain = decoded;
  }
  if (!is_ascii(domain) && !is_valid_utf8(domain)) {
    decoded = replace_invalid_utf8(domain);
    domain = decoded;
  }
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::unexpected(ascii_domain.error());
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::unexpected(ipv4.error());
    out.clear();
    serialize_ipv4(*ipv4, out);
    return HostKind::Ipv4;
  }
  out = std::move(*ascii_domain);
  return HostKind::Domain;
}

}  // namespace url::detail
