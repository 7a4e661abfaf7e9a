// Which native window and web view carry which label, and the shell's own state of each.
//
// Command groups and the navigation policy find windows and web views here by label; the
// engine's callbacks find their web view by its object. GUI thread only: the pointers are
// GTK objects and are valid only there, so a worker that needs one posts to the GUI thread.
//
// A record is added when its widget is made and removed when the widget is destroyed (the
// web view alone goes away when a page asks to close it), so a lookup after destruction
// finds nothing instead of a dangling pointer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/crash_recovery.h"
#include "commands/resource_table.h"
#include "platform/file_drop.h"
#include "platform/load_recovery.h"

namespace platform {

struct WindowWatch;

struct WindowRecord {
  std::string label;
  GtkWindow* window = nullptr;
  // What the window's events last reported (window_events.cpp); its destroy handler keeps it
  // until the window is disposed, since this record goes first.
  std::shared_ptr<WindowWatch> events = nullptr;
  // What pages keep for this window; dropped with the record when the window is destroyed.
  commands::ResourceTablePtr resources = std::make_shared<commands::ResourceTable>();
};

struct WebViewRecord {
  std::string label;
  std::string window_label;  // the window that holds the web view
  WebKitWebView* web_view = nullptr;
  GtkWindow* window = nullptr;
  // Where the navigation policy sends the web view back to, and the host it keeps it on.
  std::string home_href;
  std::optional<std::string> home_host;
  app::CrashRecovery crash_recovery;
  // The engine's content rules stop off-host document loads, so a navigation without a user
  // gesture may be handed to them (see the navigation handler in web_view.cpp).
  bool engine_stops_off_host_documents = false;
  std::unique_ptr<FileDropHandling> file_drops;
  // The local page for a failed load of the site and its retries (main window only).
  std::unique_ptr<LoadRecovery> load_recovery;
  // What the page keeps by resource id; dropped with the record when the web view goes.
  commands::ResourceTablePtr resources = std::make_shared<commands::ResourceTable>();
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Records `window` under `label`; the record goes away by itself when the window is
  // destroyed.
  void add_window(std::string_view label, GtkWindow* window);
  // Records `web_view` (inside the window labelled `window_label`) under `label`; the
  // record goes away by itself when the web-view widget is destroyed.
  WebViewRecord& add_web_view(std::string_view label, std::string_view window_label,
                              WebKitWebView* web_view);

  WindowRecord* find_window(std::string_view label);
  WebViewRecord* find_web_view(std::string_view label);
  WebViewRecord* find_web_view(const WebKitWebView* web_view);

  // The live windows and web views, in creation order.
  std::vector<const WindowRecord*> windows() const {
    std::vector<const WindowRecord*> out;
    for (const auto& r : windows_) out.push_back(r.get());
    return out;
  }
  std::vector<const WebViewRecord*> web_views() const {
    std::vector<const WebViewRecord*> out;
    for (const auto& r : web_views_) out.push_back(r.get());
    return out;
  }

  // The resource tables of every live window and of every live web view, in creation order.
  std::vector<commands::ResourceTablePtr> window_resource_tables() const {
    std::vector<commands::ResourceTablePtr> out;
    for (const auto& r : windows_) out.push_back(r->resources);
    return out;
  }
  std::vector<commands::ResourceTablePtr> web_view_resource_tables() const {
    std::vector<commands::ResourceTablePtr> out;
    for (const auto& r : web_views_) out.push_back(r->resources);
    return out;
  }

 private:
  static void forget_window(GtkWidget* widget, gpointer self);
  static void forget_web_view(GtkWidget* widget, gpointer self);

  std::vector<std::unique_ptr<WindowRecord>> windows_;
  std::vector<std::unique_ptr<WebViewRecord>> web_views_;
};

}  // namespace platform
