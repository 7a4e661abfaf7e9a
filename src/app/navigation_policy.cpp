#include "app/navigation_policy.h"

#include "acl/catalogue.h"
#include "app/site_address.h"
#include "url/url.h"

#include <nlohmann/json.hpp>

namespace app {

namespace {

// The schemes given to the default handler that the engine has no page for.
bool engine_cannot_show(std::string_view scheme) {
  return acl::is_external_scheme(scheme) && scheme != "http" && scheme != "https";
}

}  // namespace

NavigationDecision decide_navigation(std::string_view target, NavigationFrame frame,
                                     const std::optional<std::string>& home_host) {
  auto parsed = url::parse(target);
  if (!parsed) return {};
  if (engine_cannot_show(parsed->scheme())) {
    if (!frame.user_gesture) return {NavigationOutcome::refuse, std::nullopt};
    return {NavigationOutcome::hand_over, parsed->href()};
  }
  if (!home_host) return {};
  // An empty host (file:///...) is no host: such a target names nothing on another site.
  auto host = parsed->host_serialized();
  if (!host || parsed->host_kind() == url::HostKind::Empty) return {};
  if (strip_www_prefix(*host) == *home_host) return {};
  if (!frame.main_frame && !frame.user_gesture) return {NavigationOutcome::refuse, std::nullopt};
  if (!acl::is_external_scheme(parsed->scheme())) return {NavigationOutcome::leave, std::nullopt};
  return {NavigationOutcome::leave, parsed->href()};
}

namespace {

// The host as a literal inside the rules' regular expressions.
std::string regex_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string off_host_document_rules(const std::optional<std::string>& home_host) {
  if (!home_host) return {};
  // The engine matches the URL in its serialised form, where the authority is
  // [userinfo "@"] host [":" digits] and ends at the first "/", "?" or "#" (an "@" inside the
  // userinfo is percent-encoded). So the home host must come right after "://" or after the
  // userinfo's "@", and be followed by a port of digits only and then the end of the
  // authority: "http://home:1@other/" names the host "other", and matches no home rule.
  // URLs without a host (about:, data:, blob:, file:///) never match the first rule. The
  // engine's expressions have no alternation, so each home rule comes once for what may
  // follow the authority and once for the end of the URL. Case-sensitive, as the policy
  // compares the serialised host byte for byte.
  constexpr std::string_view kWithAuthority = "^[a-z][-+.a-z0-9]*://[^/?#]";
  const std::string home =
      "^[a-z][-+.a-z0-9]*://([^/?#]*@)?(www\\.)?" + regex_literal(*home_host) + "(:[0-9]*)?";
  nlohmann::json rules = nlohmann::json::array();
  auto rule = [&](std::string filter, std::string_view action) {
    rules.push_back({{"trigger",
                      {{"url-filter", std::move(filter)},
                       {"url-filter-is-case-sensitive", true},
                       {"resource-type", {"document"}}}},
                     {"action", {{"type", action}}}});
  };
  rule(std::string(kWithAuthority), "block");
  rule(home + "[/?#]", "ignore-previous-rules");
  rule(home + "$", "ignore-previous-rules");
  return rules.dump();
}

}  // namespace app
