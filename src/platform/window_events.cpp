#include "platform/window_events.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/built_in_events.h"
#include "platform/bus_connection.h"
#include "platform/file_drop.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/window_port.h"

namespace platform {

namespace {

using commands::SystemTheme;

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
  return events_of(*watch).close_requested(watch->label) ? FALSE : TRUE;
} catch (...) {
  return FALSE;  // a failure must not trap the user in the window
}

// --- Desktop theme -------------------------------------------------------------------------

struct ThemeWatch {
  Shell* shell = nullptr;
  std::vector<std::string> windows;  // labels of the live windows
  std::optional<SystemTheme> last;
  GDBusConnection* bus = nullptr;  // kept for the process
};

ThemeWatch& theme_watch() {
  static ThemeWatch watch;
  return watch;
}

void on_destroy(GtkWidget*, gpointer data) try {
  auto* watch = static_cast<WindowWatch*>(data);
  std::erase(theme_watch().windows, watch->label);
  events_of(*watch).destroyed(watch->label);
} catch (...) {
}

SystemTheme settings_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  g_autofree gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  return commands::toolkit_theme(prefer_dark != FALSE, name != nullptr ? name : "");
}

// Both sources may report one change; only a change of light or dark is an event.
void theme_is(SystemTheme theme) {
  ThemeWatch& watch = theme_watch();
  if (watch.last == theme) return;
  watch.last = theme;
  for (const std::string& label : std::vector<std::string>(watch.windows)) {
    watch.shell->built_in_events().theme_changed(label, theme);
  }
}

void on_settings_theme(GObject* settings, GParamSpec*, gpointer) try {
  theme_is(settings_theme(GTK_SETTINGS(settings)));
} catch (...) {
}

void on_portal_setting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) try {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 ||
      g_strcmp0(key, "color-scheme") != 0) {
    return;
  }
  // Some portals wrap the value once more.
  value = unwrap_variants(value);
  // A value of another type is no preference.
  const bool scheme = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32);
  theme_is(commands::portal_theme(scheme ? g_variant_get_uint32(value) : 0));
} catch (...) {
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer) try {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) return;  // no session bus: the toolkit's settings still count
  // The process's shared connection ends the process when the bus goes away; a desktop
  // service restarting must not close the window.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  theme_watch().bus = bus;
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop",
                                     "org.freedesktop.portal.Settings", "SettingChanged",
                                     "/org/freedesktop/portal/desktop", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting, nullptr, nullptr);
} catch (...) {
}

void watch_desktop_theme(Shell& shell) {
  ThemeWatch& watch = theme_watch();
  if (watch.shell != nullptr) return;
  watch.shell = &shell;
  if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
    watch.last = settings_theme(settings);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_settings_theme), nullptr);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_settings_theme), nullptr);
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, nullptr);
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
  auto* watch = new WindowWatch{&shell, window, std::string(label), std::nullopt, std::nullopt};
  g_object_set_data_full(G_OBJECT(window), "lumora-window-events", watch,
                         [](gpointer data) { delete static_cast<WindowWatch*>(data); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), watch);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(on_size_allocate), watch);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), watch);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), watch);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), watch);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), watch);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), watch);
  theme_watch().windows.emplace_back(label);
  watch_desktop_theme(shell);
}

void on_web_view_created(Shell& shell, WebViewRecord& record) {
  shell.built_in_events().webview_created(record.label);
  if (!record.file_drops) return;
  record.file_drops->set_listener([&shell, window = record.window_label](const FileDrop& drop) {
    shell.built_in_events().file_drag(window, {drag_kind(drop.kind), drop.paths, drop.x, drop.y});
  });
}

}  // namespace platform
