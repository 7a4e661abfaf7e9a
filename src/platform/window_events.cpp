#include "platform/window_events.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/built_in_events.h"
#include "platform/file_drop.h"
#include "platform/gtk_window_port.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace platform {

struct WindowWatch {
  Shell* shell;
  GtkWindow* window;
  std::string label;
  std::optional<std::pair<int, int>> size;      // physical pixels, last reported
  std::optional<std::pair<int, int>> position;  // physical pixels, last reported
  guint size_check = 0;                         // the idle source that reads the size
  ~WindowWatch() {
    if (size_check != 0) g_source_remove(size_check);
  }
};

namespace {

commands::BuiltInEvents& events_of(const WindowWatch& watch) {
  return watch.shell->built_in_events();
}

// The client area's size once the window has laid out its content: the native window's own
// size is larger on Wayland (title bar, shadow margin). While GTK takes the shadow margin away
// for a maximised window, or gives it back on restoring, the window is laid out once with the
// margin of the state it leaves, a size that is never the one the window settles at: the size
// is read only once the window's layout work is done, when the loop is idle.
void report_size(WindowWatch& watch) {
  GtkWindow* window = watch.window;
  // Destroyed meanwhile: it has no size to report any more.
  if (gtk_widget_get_window(GTK_WIDGET(window)) == nullptr) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  const GdkRectangle client = client_area(window);
  const std::pair<int, int> size{client.width * scale, client.height * scale};
  if (watch.size == size) return;
  watch.size = size;
  events_of(watch).resized(watch.label, static_cast<std::uint32_t>(std::max(size.first, 0)),
                           static_cast<std::uint32_t>(std::max(size.second, 0)));
}

void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  if (watch->size_check != 0) return;
  watch->size_check = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<WindowWatch*>(data);
        watch->size_check = 0;
        try {
          report_size(*watch);
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      watch, nullptr);
} catch (...) {
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  // A Wayland client is told no position: the window stays where outer_position says, (0,0).
  if (on_wayland(widget)) return FALSE;
  const int scale = gtk_widget_get_scale_factor(widget);
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  const std::pair<int, int> position{x * scale, y * scale};
  if (watch->position != position) {
    watch->position = position;
    events_of(*watch).moved(watch->label, position.first, position.second);
  }
  return FALSE;
} catch (...) {
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  events_of(*watch).focused(watch->label);
  return FALSE;
} catch (...) {
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  events_of(*watch).blurred(watch->label);
  return FALSE;
} catch (...) {
  return FALSE;
}

void on_scale_factor(GObject* object, GParamSpec*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  GtkWindow* window = GTK_WINDOW(object);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  const GdkRectangle client = client_area(window);
  events_of(*watch).scale_changed(watch->label, scale,
                                  static_cast<std::uint32_t>(std::max(client.width * scale, 0)),
                                  static_cast<std::uint32_t>(std::max(client.height * scale, 0)));
} catch (...) {
}

// True stops the default handler, which would destroy the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  // The answer is inverted: permission to close becomes FALSE, which lets the default handler
  // destroy the window and so leads to on_destroy.
  return events_of(*watch).close_requested(watch->label) ? FALSE : TRUE;
} catch (...) {
  return FALSE;  // a failure must not trap the user in the window
}

void on_destroy(GtkWidget*, gpointer data) try {
  const WindowWatch& watch = **static_cast<std::shared_ptr<WindowWatch>*>(data);
  events_of(watch).destroyed(watch.label);
} catch (...) {
}

commands::FileDragEvent::Kind drag_kind(FileDrop::Kind kind) {
  using K = commands::FileDragEvent::Kind;
  switch (kind) {
    case FileDrop::Kind::Enter:
      return K::enter;
    case FileDrop::Kind::Over:
      return K::over;
    case FileDrop::Kind::Drop:
      return K::drop;
    case FileDrop::Kind::Leave:
      return K::leave;
  }
  return K::leave;
}

}  // namespace

void on_window_created(Shell& shell, GtkWindow* window, std::string_view label) {
  shell.built_in_events().window_created(label);
  auto state = std::make_shared<WindowWatch>(
      WindowWatch{&shell, window, std::string(label), std::nullopt, std::nullopt});
  WindowWatch* watch = state.get();
  if (WindowRecord* record = shell.registry().find_window(label)) record->events = state;
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), watch);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(on_size_allocate), watch);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), watch);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), watch);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), watch);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), watch);
  // The registry drops the record on "destroy" before this handler runs; the handler's own
  // reference keeps the state until the window's handlers are let go of.
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_destroy), new std::shared_ptr<WindowWatch>(std::move(state)),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowWatch>*>(data); },
      GConnectFlags{});
}

void on_web_view_created(Shell& shell, WebViewRecord& record) {
  shell.built_in_events().webview_created(record.label);
  if (!record.file_drops) return;
  // The window label is copied into the listener, but the shell is held by reference and must
  // outlive it.
  record.file_drops->set_listener([&shell, window = record.window_label](const FileDrop& drop) {
    shell.built_in_events().file_drag(window, {drag_kind(drop.kind), drop.paths, drop.x, drop.y});
  });
}

}  // namespace platform
