/*
 * Picks an address text, parses it into a URL and reduces that URL's host to a form that can be
 * compared; a parse failure comes back as its name.
 */
#include "app/site_address.h"

#include "url/utf8.h"

namespace app {

std::string choose_site_address(std::optional<std::string_view> variable_value,
                                std::string_view default_address) {
  if (variable_value && url::detail::is_valid_utf8(*variable_value)) {
    return std::string(*variable_value);
  }
  return std::string(default_address);
}

std::expected<url::Url, std::string> parse_home_url(std::string_view site_address) {
  auto parsed = url::parse(site_address);
  if (!parsed) return std::unexpected(std::string(url::error_name(parsed.error())));
  return std::move(*parsed);
}

std::string_view strip_www_prefix(std::string_view host) noexcept {
  if (host.size() >= 4 && host.substr(0, 4) == "www.") host.remove_prefix(4);
  return host;
}

std::optional<std::string> home_host_of(const url::Url& home_url) {
  // An empty host (file:///...) counts as none, as in the navigation policy.
  auto host = home_url.host_serialized();
  if (!host || home_url.host_kind() == url::HostKind::Empty) return std::nullopt;
  // The stripped view borrows from host, so it is copied into a string that outlives this call.
  return std::string(strip_www_prefix(*host));
}

}  // namespace app
