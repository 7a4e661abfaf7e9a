// The seam between start-up / the main window and the page bridge.
//
// main.cpp and the main-window code call these at fixed points; the bridge layer fills them
// in. All of them run on the GUI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <string>
#include <string_view>

namespace app {
class Context;
}
namespace bridge {
class InvokeKey;
}

namespace platform {

// Start-up step 2: the opener group goes first in the group list. Its own setup runs later,
// with the other groups, in register_command_groups().
void register_opener_group(const bridge::InvokeKey& key);

// Start-up step 6, after GTK is initialised and the application object exists: registers the
// built-in groups in their fixed order, then sets up any group not yet set up (the opener).
// A failure is returned as the error text; start-up then stops.
std::expected<void, std::string> register_command_groups(const app::Context& context,
                                                         const bridge::InvokeKey& key);

// Called once the web context exists and before any web view is made on it (URI schemes).
void prepare_web_context(WebKitWebContext* web_context, const app::Context& context,
                         const bridge::InvokeKey& key);

// Called after the web view is made and before its first load (user scripts, the script
// message handler).
void attach_page_bridge(WebKitWebView* web_view, WebKitUserContentManager* content_manager,
                        const app::Context& context, const bridge::InvokeKey& key,
                        std::string_view window_label, std::string_view webview_label);

// Called after the event loop has ended, before the process exits: empties the resource
// tables (the application's, then each window's, then each web view's).
void shutdown_page_bridge();

}  // namespace platform
