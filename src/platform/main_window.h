// The one main window and its web view, both labelled "main".
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace app {
class Context;
}
namespace bridge {
class InvokeKey;
}

namespace platform {

inline constexpr std::string_view kMainLabel = "main";

// Creates the window and web view, shows them and starts loading `home_url`. The window
// belongs to `application` afterwards (its window list); when it is destroyed and no other
// window is left, the application's run ends. `context` and `key` must outlive the window.
//
// Order of the hooks in page_bridge.h: prepare_web_context() right after the web context is
// made; attach_page_bridge() after the web view is made and before the first load. The
// shell's own drop handlers are connected after attach_page_bridge(), so handlers the bridge
// connects to the web view's drag signals run before the engine's are cut off.
//
// The error is the text the start-up failure reports, e.g. "failed to create window" or
// the system error of the data directory.
std::expected<void, std::string> create_main_window(GtkApplication* application,
                                                    const app::Context& context,
                                                    const bridge::InvokeKey& key,
                                                    const url::Url& home_url,
                                                    std::optional<std::string> home_host);

}  // namespace platform
