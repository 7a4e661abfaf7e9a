// The canonicalisation functions of URL patterns: each runs a piece of text through the
// URL parser (on a dummy URL, with a state override) and returns what the URL would hold.
// They double as the encoding callbacks of the pattern parser. The error is the TypeError
// text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace url::pattern {

using Canonical = std::expected<std::string, std::string>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value);
Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace url::pattern
