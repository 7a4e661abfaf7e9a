// The site address the shell shows: the built-in default or LUMORA_DESKTOP_URL, turned into
// the home URL and the home host that the navigation policy compares against.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace app {

inline constexpr std::string_view kSiteAddressVariable = "LUMORA_DESKTOP_URL";

// The variable's value when it is set and valid UTF-8 (an empty value counts as set);
// otherwise the built-in default address. The value is used unchanged.
std::string choose_site_address(std::optional<std::string_view> variable_value,
                                std::string_view default_address);

// Parses the site address as an absolute URL. The error is the failure's name, e.g.
// "RelativeUrlWithoutBase".
std::expected<url::Url, std::string> parse_home_url(std::string_view site_address);

// The host with one leading "www." removed: only when the host is at least 4 bytes long and
// its first 4 bytes are exactly "www." (lower case), and only once.
std::string_view strip_www_prefix(std::string_view host) noexcept;

// The home URL's serialised host without one leading "www."; nullopt when it has no host
// (or an empty one).
std::optional<std::string> home_host_of(const url::Url& home_url);

}  // namespace app
