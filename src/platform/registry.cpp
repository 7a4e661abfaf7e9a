/*
 * Keeps labelled records of windows and web views in two vectors, filled by the add methods and
 * pruned by GTK's destroy signals. Each record is a separate heap object, so a pointer to it
 * survives growth of the vector but not the destruction of its widget. The signals carry a bare
 * pointer to the registry, which must therefore outlive the widgets.
 */
#include "platform/registry.h"

#include <algorithm>

namespace platform {

void Registry::forget_window(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<Registry*>(data);
  std::erase_if(self->windows_,
                [widget](const auto& r) { return GTK_WIDGET(r->window) == widget; });
  // A web view cannot outlive its window; drop any record that still points into it.
  std::erase_if(self->web_views_,
                [widget](const auto& r) { return GTK_WIDGET(r->window) == widget; });
}

void Registry::forget_web_view(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<Registry*>(data);
  std::erase_if(self->web_views_,
                [widget](const auto& r) { return GTK_WIDGET(r->web_view) == widget; });
}

void Registry::add_window(std::string_view label, GtkWindow* window) {
  windows_.push_back(std::make_unique<WindowRecord>(WindowRecord{std::string(label), window}));
  g_signal_connect(window, "destroy", G_CALLBACK(forget_window), this);
}

WebViewRecord& Registry::add_web_view(std::string_view label, std::string_view window_label,
                                      WebKitWebView* web_view) {
  auto record = std::make_unique<WebViewRecord>();
  record->label = label;
  record->window_label = window_label;
  record->web_view = web_view;
  // Copied so that the window's destroy handler can match this record too. With an unknown window
  // label it stays null, and only the web view's own destroy removes the record.
  if (WindowRecord* window = find_window(window_label)) record->window = window->window;
  web_views_.push_back(std::move(record));
  g_signal_connect(web_view, "destroy", G_CALLBACK(forget_web_view), this);
  return *web_views_.back();
}

// With a duplicate label, the record added first is found.
WindowRecord* Registry::find_window(std::string_view label) {
  for (const auto& r : windows_)
    if (r->label == label) return r.get();
  return nullptr;
}

WebViewRecord* Registry::find_web_view(std::string_view label) {
  for (const auto& r : web_views_)
    if (r->label == label) return r.get();
  return nullptr;
}

WebViewRecord* Registry::find_web_view(const WebKitWebView* web_view) {
  if (web_view == nullptr) return nullptr;
  for (const auto& r : web_views_)
    if (r->web_view == web_view) return r.get();
  return nullptr;
}

}  // namespace platform
