// The `webview` command group: the application's web views and where each sits in its window.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/group.h"
#include "commands/window_port.h"

namespace commands {

inline constexpr std::string_view kWebviewGroupName = "webview";
inline constexpr std::string_view kWebviewNotFound = "webview not found";

// Every command is a task on the pool that decodes its arguments and posts its query to the
// port, which answers the page from the GUI thread in the same visit.
bridge::GroupPtr make_webview_group(std::shared_ptr<WindowPort> port);

}  // namespace commands
