// The one main window and its web view, both labelled "main".
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace platform {

class Shell;

inline constexpr std::string_view kMainLabel = "main";

// Creates the window and web view, records both in the shell's registry, shows them and
// starts loading `home_url`. The window belongs to `application` afterwards (its window
// list); when it is destroyed and no other window is left, the application's run ends.
//
// The web context (web_context.h) is made first, the page bridge prepared on it; then the
// window, then its web view (web_view.h), which holds navigation and the load-failure, crash
// and key handlers; the first load waits for the content rules (content_rules.h).
//
// The engine keeps its data in `data_directory`: the store this process owns, or its snapshot
// (app::DataStore).
//
// The error is the text the start-up failure reports, e.g. "failed to create window".
std::expected<void, std::string> create_main_window(GtkApplication* application, Shell& shell,
                                                    const url::Url& home_url,
                                                    std::optional<std::string> home_host,
                                                    const std::filesystem::path& data_directory);

}  // namespace platform
