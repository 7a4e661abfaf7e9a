// The `window` command group: what a page may read of the application's windows and
// monitors, and the toggle of the maximised state that the drag-region script sends.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/group.h"
#include "commands/window_port.h"

namespace commands {

inline constexpr std::string_view kWindowGroupName = "window";
inline constexpr std::string_view kWindowNotFound = "window not found";

// Every command is a task on the pool that decodes its arguments and posts its queries to the
// port, which answers the page from the GUI thread in the same visit (theme's answer may wait
// there for the desktop's start-up read, without holding the worker).
bridge::GroupPtr make_window_group(std::shared_ptr<WindowPort> port);

}  // namespace commands
