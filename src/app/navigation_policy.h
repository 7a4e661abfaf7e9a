// The navigation policy: which navigations stay in the window and which leave the site.
//
// A pure function of the target text, the frame it happens in and the home host, so that
// every edge is unit-tested without a web engine. The main window applies it to every
// navigation action, in the main frame and in sub-frames alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// What the engine tells about a navigation besides its target.
struct NavigationFrame {
  bool main_frame = true;     // false: an embedded frame (iframe) navigates
  bool user_gesture = false;  // the user started it (a click, a key), not a script or a load
};

enum class NavigationOutcome : std::uint8_t {
  // The engine goes on with the navigation.
  allow,
  // The navigation leaves the site: it is refused, `launch_target` (when set) goes to the
  // desktop's default handler first, then the window loads the home URL again.
  leave,
  // Refused, and nothing else happens: nothing is launched and the window stays where it is.
  refuse,
};

struct NavigationDecision {
  NavigationOutcome outcome = NavigationOutcome::allow;
  // With `leave`, the serialised target when its scheme is one the default handler is given
  // (acl::kExternalSchemes); nullopt otherwise, as other schemes in page content could start
  // arbitrary local programs. Always nullopt with `allow` and `refuse`.
  std::optional<std::string> launch_target;

  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// Allowed are targets that do not parse, every target while the home host is absent, targets
// without a host, and targets whose host, less one leading "www.", equals the home host byte
// for byte (scheme, port, user, path, query and fragment are not compared). Every other
// target leaves the site, except in a sub-frame without a user gesture: that one is refused.
// A page embedding a frame from another host would otherwise hand that frame's address to the
// default handler and go home, where the frame loads again, without end.
NavigationDecision decide_navigation(std::string_view target, NavigationFrame frame,
                                     const std::optional<std::string>& home_host);

// ---- The earlier form, kept until the main window passes the frame; remove with that change.

struct LeavingNavigation {
  std::string target;  // the serialised target when it is handed over, else empty
  bool hand_to_default_handler = false;
};

// decide_navigation() for a main-frame navigation: nullopt to allow, else the target leaves.
std::optional<LeavingNavigation> leaving_navigation(std::string_view target,
                                                    const std::optional<std::string>& home_host);

}  // namespace app
