// What the window and webview groups read from the native window layer, and the one action
// they take (maximise). Implemented in platform/ over the registry and GDK/GTK, each query
// answered on the GUI thread; unit tests put a fake behind it.
//
// Every value here is the layer's own, logical one: the groups turn it into physical pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/theme.h"

namespace commands {

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct WindowGeometry {
  LogicalRect inner;  // the client area, in desktop coordinates
  LogicalRect outer;  // the frame around it
  double scale_factor = 1;
};

struct WindowFlags {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;
  bool always_on_top = false;
};

struct MonitorInfo {
  std::optional<std::string> name;
  LogicalRect geometry;
  LogicalRect work_area;
  int scale_factor = 1;
};

// The monitors of a window's display; `current` and `primary` index into `all`.
struct Monitors {
  std::vector<MonitorInfo> all;
  std::optional<std::size_t> current;
  std::optional<std::size_t> primary;
};

struct CursorPosition {
  double x = 0;  // desktop coordinates
  double y = 0;
  double scale_factor = 1;  // the window's
};

struct WebViewRef {
  std::string window_label;
  std::string label;
};

struct WebViewGeometry {
  LogicalRect bounds;  // the web view's placement inside its window
  double scale_factor = 1;
};

// Why the layer gave no answer: no open window (web view) carries the label, or the layer
// itself failed (the window is being destroyed, ...), with its text.
struct WindowLayerError {
  enum class Kind { not_found, layer } kind = Kind::layer;
  std::string text;
};

template <class T>
using WindowResult = std::expected<T, WindowLayerError>;

// Called from task-pool workers; an implementation hands each query to the GUI thread.
class WindowPort {
 public:
  using Task = std::move_only_function<void()>;

  virtual ~WindowPort() = default;

  // Runs `task` later on the thread that answers the queries (the GUI thread), after every
  // task posted before it; the queries it makes there are answered at once, with no further
  // hand-off. A pool task that queries and replies from inside one posted task makes a single
  // visit to that thread instead of a blocking query and then the reply's own hand-off. The
  // default runs it at once, for ports whose queries need no hand-off.
  virtual void post(Task task) { task(); }

  virtual std::vector<std::string> window_labels() = 0;
  virtual std::vector<WebViewRef> web_views() = 0;

  virtual WindowResult<WindowGeometry> geometry(std::string_view window) = 0;
  // The client area's size and the scale factor only; the positions may be left unset. The
  // window system knows the size without being asked again, where the positions and the frame
  // each take a round trip to it.
  virtual WindowResult<WindowGeometry> inner_size(std::string_view window) {
    return geometry(window);
  }
  virtual WindowResult<WindowFlags> flags(std::string_view window) = 0;
  virtual WindowResult<std::string> title(std::string_view window) = 0;
  // The theme set on the window itself; nullopt when none is.
  virtual WindowResult<std::optional<Theme>> window_theme(std::string_view window) = 0;
  // The monitors, read through the window's display.
  virtual WindowResult<Monitors> monitors(std::string_view window) = 0;
  virtual WindowResult<CursorPosition> cursor_position(std::string_view window) = 0;
  virtual WindowResult<void> set_maximized(std::string_view window, bool maximized) = 0;

  virtual WindowResult<WebViewGeometry> web_view_geometry(std::string_view web_view) = 0;

  // Calls `then` with the desktop's theme: the value the last "shell://theme-changed" event
  // announced, else the one read at start-up. At once when it is known; while the start-up
  // read still waits for the desktop, later on the same thread, when that read ends (it gives
  // up after a few seconds). Called on the port's thread, inside a posted task.
  using ThemeHandler = std::move_only_function<void(Theme)>;
  virtual void desktop_theme(ThemeHandler then) = 0;
};

}  // namespace commands
