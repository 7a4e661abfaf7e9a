#include "commands/window_group.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/physical_pixels.h"

namespace commands {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::RunOn;

// The window a call targets: its `label`, or the caller's own window when the label is
// absent, null or empty.
std::expected<std::string, std::string> target_window(const Call& call) {
  // Two layers: the outer result holds a decoding error, the inner optional tells whether a label
  // was given, hence the double dereference below.
  auto label = call.args().optional<std::string>("label");
  if (!label) return std::unexpected(std::move(label.error()));
  if (!*label || (*label)->empty()) return call.request().window_label;
  return std::move(**label);
}

// An index that is unset or past the end gives null rather than an error: with two monitors, index
// 1 answers the second and index 2 answers null.
Reply monitor_or_null(const Monitors& monitors, std::optional<std::size_t> index) {
  if (!index || *index >= monitors.all.size()) return bridge::ok(nullptr);
  return ok_ordered(monitor_json(monitors.all[*index]));
}

// Not resizable: nothing. Maximised: restored. Else maximised when it may be. The flags are
// read once, so every step judges the same state.
Reply toggle_maximize(WindowPort& port, const std::string& label) {
  auto flags = port.flags(label);
  if (!flags) return layer_failure(flags.error(), kWindowNotFound);
  if (!flags->resizable) return bridge::ok(nullptr);
  // Starts out as success, so a window that is neither maximised nor maximizable passes the check
  // below untouched and answers null.
  WindowResult<void> done;
  // Tested before maximizable, so a maximised window can be restored even when it may not be
  // maximised again.
  if (flags->maximized) {
    done = port.set_maximized(label, false);
  } else if (flags->maximizable) {
    done = port.set_maximized(label, true);
  }
  if (!done) return layer_failure(done.error(), kWindowNotFound);
  return bridge::ok(nullptr);
}

// The theme set on the window, else the desktop's. The desktop's is known once its start-up
// read has ended; until then the reply waits on the port's thread, not on a pool worker.
std::optional<Reply> theme(Call& call, const std::shared_ptr<WindowPort>& port) {
  auto label = target_window(call);
  if (!label) return bridge::fail(label.error());
  port->post([port, label = std::move(*label), reply = call.defer()]() mutable {
    std::optional<Reply> now;
    try {
      auto set = port->window_theme(label);
      if (!set) {
        now = layer_failure(set.error(), kWindowNotFound);
      } else if (*set) {
        now = bridge::ok(theme_text(**set));
      }
    } catch (...) {
      // The error a throwing query gives every other command.
      reply.reply_from(
          [failure = std::current_exception()]() -> Reply { std::rethrow_exception(failure); });
      return;
    }
    if (now) {
      reply.reply(std::move(*now));
      return;
    }
    port->desktop_theme([reply = std::move(reply)](Theme theme) mutable {
      reply.reply(bridge::ok(theme_text(theme)));
    });
  });
  return std::nullopt;
}

using PortPtr = std::shared_ptr<WindowPort>;

// What the reading commands make of what they read.

Reply inner_position(const WindowGeometry& g) {
  return ok_ordered(position_json(g.inner.x, g.inner.y, g.scale_factor));
}
Reply outer_position(const WindowGeometry& g) {
  return ok_ordered(position_json(g.outer.x, g.outer.y, g.scale_factor));
}
Reply inner_size(const WindowGeometry& g) {
  return ok_ordered(size_json(g.inner.width, g.inner.height, g.scale_factor));
}
Reply outer_size(const WindowGeometry& g) {
  return ok_ordered(size_json(g.outer.width, g.outer.height, g.scale_factor));
}
Reply scale_factor(const WindowGeometry& g) { return bridge::ok(g.scale_factor); }
Reply title(const std::string& text) { return bridge::ok(text); }
Reply current_monitor(const Monitors& m) { return monitor_or_null(m, m.current); }
Reply primary_monitor(const Monitors& m) { return monitor_or_null(m, m.primary); }

Reply available_monitors(const Monitors& m) {
  OrderedJson all = OrderedJson::array();
  for (const MonitorInfo& monitor : m.all) all.push_back(monitor_json(monitor));
  return ok_ordered(all);
}

Reply cursor_position(const CursorPosition& c) {
  // Floating-point, so neither rounded nor clamped.
  OrderedJson out = OrderedJson::object();
  out["x"] = c.x * c.scale_factor;
  out["y"] = c.y * c.scale_factor;
  return ok_ordered(out);
}

template <bool WindowFlags::*Flag>
Reply flag(const WindowFlags& f) {
  return bridge::ok(f.*Flag);
}

// The commands that do more than read one thing.

std::optional<Reply> get_all_windows(Call& call, const PortPtr& port) {
  return answer_on_port(
      call, *port, [port]() -> Reply { return bridge::ok(nlohmann::json(port->window_labels())); });
}

std::optional<Reply> monitor_from_point(Call& call, const PortPtr& port) {
  // Every argument is decoded before the window is looked up.
  auto label = target_window(call);
  if (!label) return bridge::fail(label.error());
  const bridge::Args args = call.args();
  auto x = args.required<double>("x");
  if (!x) return bridge::fail(x.error());
  auto y = args.required<double>("y");
  if (!y) return bridge::fail(y.error());
  return answer_on_port(call, *port, [port, label = std::move(*label), x = *x, y = *y]() -> Reply {
    auto m = port->monitors(label);
    if (!m) return layer_failure(m.error(), kWindowNotFound);
    for (const MonitorInfo& monitor : m->all)
      if (monitor_contains(monitor, x, y)) return ok_ordered(monitor_json(monitor));
    return bridge::ok(nullptr);
  });
}

std::optional<Reply> internal_toggle_maximize(Call& call, const PortPtr& port) {
  auto label = target_window(call);
  if (!label) return bridge::fail(label.error());
  // The state is read and changed in one visit, so nothing comes between.
  return answer_on_port(
      call, *port, [port, label = std::move(*label)] { return toggle_maximize(*port, label); });
}

// Binds a command's body to the port.
template <auto Body>
bridge::Routine bound(PortPtr port) {
  return [port = std::move(port)](Call& call) -> std::optional<Reply> { return Body(call, port); };
}

// A command that reads one thing of the target window through `Query` and replies with what
// `Shape` makes of it.
template <auto Query, auto Shape>
bridge::Routine reading(PortPtr port) {
  return [port = std::move(port)](Call& call) -> std::optional<Reply> {
    auto label = target_window(call);
    if (!label) return bridge::fail(label.error());
    return answer_on_port(call, *port, [port, label = std::move(*label)]() -> Reply {
      auto value = ((*port).*Query)(label);
      if (!value) return layer_failure(value.error(), kWindowNotFound);
      return Shape(*value);
    });
  };
}

}  // namespace

bridge::GroupPtr make_window_group(std::shared_ptr<WindowPort> port) {
  using W = WindowPort;
  using F = WindowFlags;
  return std::make_shared<const bridge::Group>(
      std::string(kWindowGroupName),
      std::vector<bridge::Command>{
          {"get_all_windows", RunOn::pool, bound<get_all_windows>(port)},
          {"inner_position", RunOn::pool, reading<&W::geometry, inner_position>(port)},
          {"outer_position", RunOn::pool, reading<&W::geometry, outer_position>(port)},
          {"inner_size", RunOn::pool, reading<&W::inner_size, inner_size>(port)},
          {"outer_size", RunOn::pool, reading<&W::geometry, outer_size>(port)},
          {"scale_factor", RunOn::pool, reading<&W::geometry, scale_factor>(port)},
          {"title", RunOn::pool, reading<&W::title, title>(port)},
          {"theme", RunOn::pool, bound<theme>(port)},
          {"current_monitor", RunOn::pool, reading<&W::monitors, current_monitor>(port)},
          {"primary_monitor", RunOn::pool, reading<&W::monitors, primary_monitor>(port)},
          {"available_monitors", RunOn::pool, reading<&W::monitors, available_monitors>(port)},
          {"monitor_from_point", RunOn::pool, bound<monitor_from_point>(port)},
          {"cursor_position", RunOn::pool, reading<&W::cursor_position, cursor_position>(port)},
          {"internal_toggle_maximize", RunOn::pool, bound<internal_toggle_maximize>(port)},
          {"is_fullscreen", RunOn::pool, reading<&W::flags, flag<&F::fullscreen>>(port)},
          {"is_minimized", RunOn::pool, reading<&W::flags, flag<&F::minimized>>(port)},
          {"is_maximized", RunOn::pool, reading<&W::flags, flag<&F::maximized>>(port)},
          {"is_focused", RunOn::pool, reading<&W::flags, flag<&F::focused>>(port)},
          {"is_decorated", RunOn::pool, reading<&W::flags, flag<&F::decorated>>(port)},
          {"is_resizable", RunOn::pool, reading<&W::flags, flag<&F::resizable>>(port)},
          {"is_maximizable", RunOn::pool, reading<&W::flags, flag<&F::maximizable>>(port)},
          {"is_minimizable", RunOn::pool, reading<&W::flags, flag<&F::minimizable>>(port)},
          {"is_closable", RunOn::pool, reading<&W::flags, flag<&F::closable>>(port)},
          {"is_visible", RunOn::pool, reading<&W::flags, flag<&F::visible>>(port)},
          {"is_enabled", RunOn::pool, reading<&W::flags, flag<&F::enabled>>(port)},
          {"is_always_on_top", RunOn::pool, reading<&W::flags, flag<&F::always_on_top>>(port)},
      });
}

}  // namespace commands
