#include "url/pattern/canonicalization.h"
#include "url/pattern/code_points.h"

#include "url/url.h"

namespace url::pattern {
namespace {

std::unexpected<std::string> invalid(std::string_view component, std::string_view value) {
  return std::unexpected("Invalid " + std::string(component) + " " + quote_for_message(value));
}

// "create a dummy URL": the parse of "https://dummy.invalid/", optionally with the query or
// fragment set to the empty string (the tail selects which).
url::Url dummy_url(std::string_view tail = "") {
  auto parsed = url::parse(std::string("https://dummy.invalid/") + std::string(tail));
  return parsed ? std::move(*parsed) : url::Url{};
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parse_result = url::parse(std::string(value) + "://dummy.invalid/");
  if (!parse_result) return invalid("protocol", value);
  return std::string(parse_result->scheme());
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.set_username(value);
  return std::string(dummy.username());
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.set_password(value);
  return std::string(dummy.password());
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  if (!dummy.parse_with_override(value, url::State::Hostname)) return invalid("hostname", value);
  return std::string(dummy.host_serialized().value_or(""));
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return result;
}

Canonical canonicalize_port(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  if (protocol) {
    // The scheme decides which port is the default one (and so serialises as empty).
    // Parsing a URL of that scheme stands in for assigning the scheme directly.
    if (protocol->empty()) {
      auto parsed = url::parse("a://dummy.invalid/");
      if (parsed) dummy = std::move(*parsed);
    } else if (auto parsed = url::parse(std::string(*protocol) + "://dummy.invalid/")) {
      dummy = std::move(*parsed);
    }
  }
  if (!dummy.parse_with_override(value, url::State::Port)) return invalid("port", value);
  const auto port = dummy.port_number();
  return port ? std::to_string(*port) : std::string();
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // The URL parser would add a leading "/" and collapse a leading "."; "/-" stops both for
  // pieces of a path and is cut off again below.
  std::string modified_value = leading_slash ? std::string() : std::string("/-");
  modified_value += value;
  url::Url dummy = dummy_url();
  // The pathname setter empties the path and runs the parser in path start state.
  dummy.set_pathname(modified_value);
  std::string result = dummy.pathname();
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy = url::parse("a:");
  if (!dummy) return invalid("pathname", value);
  if (!dummy->parse_with_override(value, url::State::OpaquePath)) return invalid("pathname", value);
  return dummy->pathname();
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url("?");
  if (!dummy.parse_with_override(value, url::State::Query)) return invalid("search", value);
  return std::string(dummy.query().value_or(""));
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url("#");
  if (!dummy.parse_with_override(value, url::State::Fragment)) return invalid("hash", value);
  return std::string(dummy.fragment().value_or(""));
}

}  // namespace url::pattern
