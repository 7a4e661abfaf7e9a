/*
 * Keeps two tables that map labels to GTK windows and web views. Registering appends an entry and
 * connects to the widget's "destroy" signal, whose handler erases the entries for that widget.
 * Register a window before its web view, because the view's entry takes its window pointer from
 * the window table at that moment.
 */
#include "platform/window_registry.h"

#include <algorithm>

namespace platform {

namespace {

// GUI thread only, so no lock: every reader and writer runs on the main loop.
std::vector<WindowEntry>& window_table() {
  static std::vector<WindowEntry> table;
  return table;
}

std::vector<WebViewEntry>& web_view_table() {
  static std::vector<WebViewEntry> table;
  return table;
}

void forget_window(GtkWidget* widget, gpointer) {
  auto& table = window_table();
  std::erase_if(table, [widget](const WindowEntry& e) { return GTK_WIDGET(e.window) == widget; });
  // A web view cannot outlive its window; drop any entry that still points into it.
  std::erase_if(web_view_table(),
                [widget](const WebViewEntry& e) { return GTK_WIDGET(e.window) == widget; });
}

void forget_web_view(GtkWidget* widget, gpointer) {
  std::erase_if(web_view_table(),
                [widget](const WebViewEntry& e) { return GTK_WIDGET(e.web_view) == widget; });
}

}  // namespace

void register_window(std::string_view label, GtkWindow* window) {
  window_table().push_back(WindowEntry{std::string(label), window});
  g_signal_connect(window, "destroy", G_CALLBACK(forget_window), nullptr);
}

void register_web_view(std::string_view label, std::string_view window_label,
                       WebKitWebView* web_view) {
  // Stays null when no window has that label; the entry is then removed only by the web view's own
  // destruction.
  GtkWindow* window = nullptr;
  if (auto entry = find_window(window_label)) window = entry->window;
  web_view_table().push_back(
      WebViewEntry{std::string(label), std::string(window_label), web_view, window});
  g_signal_connect(web_view, "destroy", G_CALLBACK(forget_web_view), nullptr);
}

// Returns a copy, unaffected by later table changes. Labels are not checked for duplicates, and
// the earliest entry wins.
std::optional<WindowEntry> find_window(std::string_view label) {
  for (const auto& e : window_table())
    if (e.label == label) return e;
  return std::nullopt;
}

std::optional<WebViewEntry> find_web_view(std::string_view label) {
  for (const auto& e : web_view_table())
    if (e.label == label) return e;
  return std::nullopt;
}

std::vector<WindowEntry> windows() { return window_table(); }
std::vector<WebViewEntry> web_views() { return web_view_table(); }

}  // namespace platform
