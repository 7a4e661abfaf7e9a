#include "app/navigation_policy.h"

#include "acl/catalogue.h"
#include "app/site_address.h"
#include "url/url.h"

namespace app {

std::optional<LeavingNavigation> leaving_navigation(std::string_view target,
                                                    const std::optional<std::string>& home_host) {
  auto parsed = url::parse(target);
  if (!parsed) return std::nullopt;
  if (!home_host) return std::nullopt;
  // An empty host (file:///...) is no host: such a target names nothing on another site.
  auto host = parsed->host_serialized();
  if (!host || parsed->host_kind() == url::HostKind::Empty) return std::nullopt;
  if (strip_www_prefix(*host) == *home_host) return std::nullopt;
  return LeavingNavigation{parsed->href(), acl::is_external_scheme(parsed->scheme())};
}

}  // namespace app
