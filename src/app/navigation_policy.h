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
  // A mail or phone address the user followed: refused, `launch_target` goes to the
  // desktop's default handler, and the window stays where it is.
  hand_over,
};

struct NavigationDecision {
  NavigationOutcome outcome = NavigationOutcome::allow;
  // With `leave`, the serialised target when its scheme is one the default handler is given
  // (acl::kExternalSchemes); nullopt otherwise, as other schemes in page content could start
  // arbitrary local programs. With `hand_over`, the serialised target. Always nullopt with
  // `allow` and `refuse`.
  std::optional<std::string> launch_target;

  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// Allowed are targets that do not parse, every target while the home host is absent, targets
// without a host, and targets whose host, less one leading "www.", equals the home host byte
// for byte (scheme, port, user, path, query and fragment are not compared). Every other
// target leaves the site, except in a sub-frame without a user gesture: that one is refused.
// A page embedding a frame from another host would otherwise hand that frame's address to the
// default handler and go home, where the frame loads again, without end.
//
// Judged before all that, whatever the home host: a target whose scheme the default handler
// is given but the engine cannot show (mailto, tel) is handed over when the user started the
// navigation, and refused otherwise. Followed in place, it would replace the page with the
// engine's error page, which answers nothing; and a page that stays, if it needed no gesture,
// could start the handler again and again.
NavigationDecision decide_navigation(std::string_view target, NavigationFrame frame,
                                     const std::optional<std::string>& home_host);

// The engine's content rules that carry out the sub-frame rule above, since the engine does
// not say in which frame a navigation happens: every document load of a URL with a host
// is blocked before its request is sent, except on the home host with or without one leading
// "www.". The window lets a navigation without a user gesture to another host through its
// own decision, so that these rules stop it: a sub-frame then stays empty, and a main frame's
// blocked load comes back as a failed load, which leaves the site as decide_navigation()
// says. A JSON text in the engine's content-rule format; empty when the home host is absent
// (every navigation is allowed then).
std::string off_host_document_rules(const std::optional<std::string>& home_host);

}  // namespace app
