// Which native window and web view carry which label.
//
// The shell has one window and one web view, both labelled "main"; command groups and the
// navigation policy find them here by label. GUI thread only: the pointers are GTK objects
// and are valid only there. A worker that needs one posts to the GUI thread first.
//
// Entries are added when the main window is created and removed when its widgets are
// destroyed (the web view alone goes away when a page asks to close it), so a lookup after
// destruction finds nothing instead of a dangling pointer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
};

struct WebViewEntry {
  std::string label;
  std::string window_label;  // the window that holds the web view
  WebKitWebView* web_view = nullptr;
  GtkWindow* window = nullptr;
};

// Records `window` under `label`; the entry goes away by itself when the window is destroyed.
void register_window(std::string_view label, GtkWindow* window);

// Records `web_view` (inside the window labelled `window_label`) under `label`; the entry
// goes away by itself when the web-view widget is destroyed.
void register_web_view(std::string_view label, std::string_view window_label,
                       WebKitWebView* web_view);

std::optional<WindowEntry> find_window(std::string_view label);
std::optional<WebViewEntry> find_web_view(std::string_view label);

// Every live entry, in the order of registration.
std::vector<WindowEntry> windows();
std::vector<WebViewEntry> web_views();

}  // namespace platform
