// The web view of a window and what it decides: where navigation may go (the navigation
// policy applied, the return home), what a failed load shows, what a crashed web process
// brings, the reload keys the page leaves unhandled, no new windows, and a page's own close.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "url/url.h"

namespace platform {

class Shell;

// Makes the web view labelled `label` inside `window` (recorded as `window_label`) on
// `web_context`, records it with its home and its local error page (`icon_src` is the
// product icon that page shows), and connects its handlers, the page bridge and, last, the
// file-drop handlers, since they stop the emission of file drags for every handler connected
// after them. Loads nothing. The error is the text the start-up failure reports.
std::expected<WebViewRecord*, std::string> create_web_view(
    Shell& shell, GtkWindow* window, std::string_view label, std::string_view window_label,
    WebKitWebContext* web_context, const url::Url& home_url, std::optional<std::string> home_host,
    const std::string& icon_src);

}  // namespace platform
