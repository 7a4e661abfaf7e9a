// The navigation policy: which navigations stay in the window and which leave the site.
//
// A pure function of the target text and the home host, so that every edge is unit-tested
// without a web engine. The main window applies it to every navigation action, in the main
// frame and in sub-frames alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// A navigation that leaves the site: it is refused, the window returns home, and the target
// may be handed to the desktop's default handler.
struct LeavingNavigation {
  std::string target;  // the target URL, serialised
  // Only targets of acl::kExternalSchemes go to the default handler. Other schemes coming
  // from page content (custom URL handlers, file shares) could start arbitrary local
  // programs, so they are refused and sent home without being launched.
  bool hand_to_default_handler = false;
};

// nullopt: allow the navigation. Allowed are targets that do not parse, every target while
// the home host is absent, targets without a host, and targets whose host, less one leading
// "www.", equals the home host byte for byte (scheme, port, user, path, query and fragment
// are not compared).
std::optional<LeavingNavigation> leaving_navigation(std::string_view target,
                                                    const std::optional<std::string>& home_host);

}  // namespace app
