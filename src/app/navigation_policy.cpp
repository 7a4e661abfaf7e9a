#include "app/navigation_policy.h"

#include "acl/catalogue.h"
#include "app/site_address.h"
#include "url/url.h"

namespace app {

NavigationDecision decide_navigation(std::string_view target, NavigationFrame frame,
                                     const std::optional<std::string>& home_host) {
  auto parsed = url::parse(target);
  if (!parsed) return {};
  if (!home_host) return {};
  // An empty host (file:///...) is no host: such a target names nothing on another site.
  auto host = parsed->host_serialized();
  if (!host || parsed->host_kind() == url::HostKind::Empty) return {};
  if (strip_www_prefix(*host) == *home_host) return {};
  if (!frame.main_frame && !frame.user_gesture) return {NavigationOutcome::refuse, std::nullopt};
  if (!acl::is_external_scheme(parsed->scheme())) return {NavigationOutcome::leave, std::nullopt};
  return {NavigationOutcome::leave, parsed->href()};
}

std::optional<LeavingNavigation> leaving_navigation(std::string_view target,
                                                    const std::optional<std::string>& home_host) {
  NavigationDecision decision = decide_navigation(target, NavigationFrame{}, home_host);
  if (decision.outcome == NavigationOutcome::allow) return std::nullopt;
  const bool launch = decision.launch_target.has_value();
  return LeavingNavigation{std::move(decision.launch_target).value_or(std::string()), launch};
}

}  // namespace app
