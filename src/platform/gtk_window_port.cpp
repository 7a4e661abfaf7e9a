#include "platform/gtk_window_port.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>
#include <utility>

namespace platform {
namespace {

using commands::LogicalRect;
using commands::WindowLayerError;
using commands::WindowResult;

std::unexpected<WindowLayerError> not_found() {
  return std::unexpected(WindowLayerError{WindowLayerError::Kind::not_found, {}});
}

std::unexpected<WindowLayerError> layer_error(std::string text) {
  return std::unexpected(WindowLayerError{WindowLayerError::Kind::layer, std::move(text)});
}

LogicalRect rect_of(const GdkRectangle& r) {
  return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
          static_cast<double>(r.height)};
}

// Whether the window manager keeps the window above others. On X11 that is the window's
// _NET_WM_STATE as the window manager last wrote it: GDK does not follow its ABOVE entry for a
// shown window. Elsewhere, the state GDK reports.
bool kept_above(GdkWindow* native, GdkWindowState state) {
  GdkDisplay* display = gdk_window_get_display(native);
  if (!GDK_IS_X11_DISPLAY(display)) return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const Atom above = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int read =
      XGetWindowProperty(xdisplay, gdk_x11_window_get_xid(native),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 1024,
                         False, XA_ATOM, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || read != Success;
  bool found = false;
  if (!failed && type == XA_ATOM && format == 32 && data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == above;
  }
  if (data != nullptr) XFree(data);
  return found;
}

// Whether the display names a primary monitor. GDK's X11 back end answers its first monitor
// when RandR names no primary output; the display's own answer decides there.
bool names_primary(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int event_base = 0;
  int error_base = 0;
  if (!XRRQueryExtension(xdisplay, &event_base, &error_base)) return false;
  gdk_x11_display_error_trap_push(display);
  const RROutput primary = XRRGetOutputPrimary(xdisplay, DefaultRootWindow(xdisplay));
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  return !failed && primary != None;
}

// A window the layer can still answer for: recorded, not being destroyed, with its native
// window.
struct LiveWindow {
  GtkWidget* widget;
  GdkWindow* native;
};

class GtkWindowPort final : public commands::WindowPort {
 public:
  GtkWindowPort(Registry& registry, Gui& gui, DesktopTheme& theme)
      : registry_(registry), gui_(gui), theme_(theme) {}

  void post(Task task) override { gui_.post(std::move(task)); }

  std::vector<std::string> window_labels() override {
    return gui_.call([this] {
      std::vector<std::string> labels;
      for (const WindowRecord* r : registry_.windows()) labels.push_back(r->label);
      return labels;
    });
  }

  std::vector<commands::WebViewRef> web_views() override {
    return gui_.call([this] {
      std::vector<commands::WebViewRef> refs;
      for (const WebViewRecord* r : registry_.web_views())
        refs.push_back({r->window_label, r->label});
      return refs;
    });
  }

  WindowResult<commands::WindowGeometry> geometry(std::string_view label) override {
    return on_window(label, [](LiveWindow w) -> WindowResult<commands::WindowGeometry> {
      commands::WindowGeometry g;
      GtkWindow* window = GTK_WINDOW(w.widget);
      const GdkRectangle client = client_area(window);
      g.scale_factor = gdk_window_get_scale_factor(w.native);
      if (on_wayland(w.widget)) {
        // No global positions: both corners answer (0,0). The frame is what the user sees
        // around the client area, the title bar GTK draws, never the shadow margin.
        g.inner = {0, 0, static_cast<double>(client.width), static_cast<double>(client.height)};
        GdkRectangle outer = client;
        if (const auto bar = drawn_title_bar(window)) gdk_rectangle_union(&outer, &*bar, &outer);
        g.outer = {0, 0, static_cast<double>(outer.width), static_cast<double>(outer.height)};
        return g;
      }
      int x = 0;
      int y = 0;
      gdk_window_get_origin(w.native, &x, &y);
      g.inner = {static_cast<double>(x + client.x), static_cast<double>(y + client.y),
                 static_cast<double>(client.width), static_cast<double>(client.height)};
      GdkRectangle frame{};
      gdk_window_get_frame_extents(w.native, &frame);
      g.outer = rect_of(frame);
      return g;
    });
  }

  WindowResult<commands::WindowGeometry> inner_size(std::string_view label) override {
    return on_window(label, [](LiveWindow w) -> WindowResult<commands::WindowGeometry> {
      commands::WindowGeometry g;
      const GdkRectangle client = client_area(GTK_WINDOW(w.widget));
      g.inner.width = static_cast<double>(client.width);
      g.inner.height = static_cast<double>(client.height);
      g.scale_factor = gdk_window_get_scale_factor(w.native);
      return g;
    });
  }

  WindowResult<commands::WindowFlags> flags(std::string_view label) override {
    return on_window(label, [](LiveWindow w) -> WindowResult<commands::WindowFlags> {
      GtkWindow* window = GTK_WINDOW(w.widget);
      // The states the window system last reported through its window-state changes.
      const GdkWindowState state = gdk_window_get_state(w.native);
      // GTK 3 has no switch of its own for either: the window system offers both to normal
      // toplevels, maximising only to those the user may resize.
      const bool normal = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
      const bool resizable = gtk_window_get_resizable(window) != FALSE;
      return commands::WindowFlags{
          .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
          .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
          .maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
          .focused = gtk_window_is_active(window) != FALSE,
          .decorated = gtk_window_get_decorated(window) != FALSE,
          .resizable = resizable,
          .maximizable = normal && resizable,
          .minimizable = normal,
          .closable = gtk_window_get_deletable(window) != FALSE,
          .visible = gtk_widget_get_visible(w.widget) != FALSE,
          .enabled = gtk_widget_get_sensitive(w.widget) != FALSE,
          .always_on_top = kept_above(w.native, state),
      };
    });
  }

  WindowResult<std::string> title(std::string_view label) override {
    return on_window(label, [](LiveWindow w) -> WindowResult<std::string> {
      const gchar* title = gtk_window_get_title(GTK_WINDOW(w.widget));
      return std::string(title != nullptr ? title : "");
    });
  }

  WindowResult<std::optional<commands::Theme>> window_theme(std::string_view label) override {
    // No window here has a theme of its own: none is set at start-up and the site is not
    // granted set_theme, so every window follows the desktop.
    return on_window(label, [](LiveWindow) -> WindowResult<std::optional<commands::Theme>> {
      return std::nullopt;
    });
  }

  WindowResult<commands::Monitors> monitors(std::string_view label) override {
    return on_window(label, [](LiveWindow w) -> WindowResult<commands::Monitors> {
      GdkDisplay* display = gtk_widget_get_display(w.widget);
      GdkMonitor* current = gdk_display_get_monitor_at_window(display, w.native);
      GdkMonitor* primary =
          names_primary(display) ? gdk_display_get_primary_monitor(display) : nullptr;
      commands::Monitors out;
      const int count = gdk_display_get_n_monitors(display);
      for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor == nullptr) continue;
        if (monitor == current) out.current = out.all.size();
        if (monitor == primary) out.primary = out.all.size();
        commands::MonitorInfo info;
        if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        GdkRectangle work_area{};
        gdk_monitor_get_workarea(monitor, &work_area);
        info.geometry = rect_of(geometry);
        info.work_area = rect_of(work_area);
        info.scale_factor = gdk_monitor_get_scale_factor(monitor);
        out.all.push_back(std::move(info));
      }
      return out;
    });
  }

  WindowResult<commands::CursorPosition> cursor_position(std::string_view label) override {
    return on_window(label, [](LiveWindow w) -> WindowResult<commands::CursorPosition> {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.widget));
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) return layer_error("the display has no pointer device");
      commands::CursorPosition out;
      if (on_wayland(w.widget)) {
        // Only the pointer's place on the window's own surface is known: measured from the
        // client area's top-left, which inner_position answers as (0,0).
        gdk_window_get_device_position_double(w.native, pointer, &out.x, &out.y, nullptr);
        const GdkRectangle client = client_area(GTK_WINDOW(w.widget));
        out.x -= client.x;
        out.y -= client.y;
      } else {
        gdk_device_get_position_double(pointer, nullptr, &out.x, &out.y);
      }
      out.scale_factor = gdk_window_get_scale_factor(w.native);
      return out;
    });
  }

  WindowResult<void> set_maximized(std::string_view label, bool maximized) override {
    return on_window(label, [maximized](LiveWindow w) -> WindowResult<void> {
      if (maximized) {
        gtk_window_maximize(GTK_WINDOW(w.widget));
      } else {
        gtk_window_unmaximize(GTK_WINDOW(w.widget));
      }
      return {};
    });
  }

  WindowResult<commands::WebViewGeometry> web_view_geometry(std::string_view label) override {
    return gui_.call([&]() -> WindowResult<commands::WebViewGeometry> {
      const WebViewRecord* record = registry_.find_web_view(label);
      if (record == nullptr) return not_found();
      GtkWidget* widget = GTK_WIDGET(record->web_view);
      if (gtk_widget_in_destruction(widget)) return layer_error("the webview is being destroyed");
      GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
      if (!gtk_widget_is_toplevel(toplevel)) return layer_error("the webview is not in a window");
      // Placed inside the client area: what GTK itself draws around it on Wayland (title bar,
      // shadow) is not part of the window the page knows.
      const GdkRectangle client = client_area(GTK_WINDOW(toplevel));
      int x = 0;
      int y = 0;
      if (!gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y))
        return layer_error("the webview is not realized");
      x -= client.x;
      y -= client.y;
      GtkAllocation allocation{};
      gtk_widget_get_allocation(widget, &allocation);
      return commands::WebViewGeometry{
          .bounds = {static_cast<double>(x), static_cast<double>(y),
                     static_cast<double>(allocation.width), static_cast<double>(allocation.height)},
          .scale_factor = static_cast<double>(gtk_widget_get_scale_factor(widget))};
    });
  }

  void desktop_theme(ThemeHandler then) override {
    if (!gui_.on_gui_thread()) {
      gui_.post([this, then = std::move(then)]() mutable { theme_.when_known(std::move(then)); });
      return;
    }
    theme_.when_known(std::move(then));
  }

 private:
  // Runs `read` on the GUI thread for the live window labelled `label`.
  template <class Read>
  std::invoke_result_t<Read&, LiveWindow> on_window(std::string_view label, Read read) {
    using Result = std::invoke_result_t<Read&, LiveWindow>;
    return gui_.call([this, label, &read]() -> Result {
      WindowRecord* record = registry_.find_window(label);
      if (record == nullptr) return not_found();
      GtkWidget* widget = GTK_WIDGET(record->window);
      if (gtk_widget_in_destruction(widget)) return layer_error("the window is being destroyed");
      GdkWindow* native = gtk_widget_get_window(widget);
      if (native == nullptr) return layer_error("the window has no native window");
      return read(LiveWindow{widget, native});
    });
  }

  Registry& registry_;
  Gui& gui_;
  DesktopTheme& theme_;
};

}  // namespace

std::shared_ptr<commands::WindowPort> make_window_port(Registry& registry, Gui& gui,
                                                       DesktopTheme& theme) {
  return std::make_shared<GtkWindowPort>(registry, gui, theme);
}

bool on_wayland([[maybe_unused]] GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  return false;
#endif
}

GdkRectangle client_area(GtkWindow* window) {
  // The window's one child fills the client area; its allocation is in the coordinates of
  // the toplevel's native window.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      child != nullptr && gtk_widget_get_visible(child)) {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(child, &allocation);
    // Not yet allocated: GTK's placeholder is 1 by 1 at (-1,-1).
    if (allocation.x >= 0 && allocation.y >= 0) return allocation;
  }
  GdkRectangle whole{0, 0, 0, 0};
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) {
    whole.width = gdk_window_get_width(native);
    whole.height = gdk_window_get_height(native);
  }
  return whole;
}

std::optional<GdkRectangle> drawn_title_bar(GtkWindow* window) {
  // The toolkit's own title bar is an internal child of the window, which only a walk that
  // includes internal children visits.
  struct Search {
    GtkWidget* content;
    GtkWidget* found = nullptr;
  } search{gtk_bin_get_child(GTK_BIN(window))};
  gtk_container_forall(
      GTK_CONTAINER(window),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (s->found == nullptr && child != s->content && gtk_widget_get_mapped(child) &&
            gtk_style_context_has_class(gtk_widget_get_style_context(child),
                                        GTK_STYLE_CLASS_TITLEBAR)) {
          s->found = child;
        }
      },
      &search);
  if (search.found == nullptr) return std::nullopt;
  GtkAllocation allocation{};
  gtk_widget_get_allocation(search.found, &allocation);
  return allocation;
}

}  // namespace platform
