#include "commands/window_group.h"

#include <exception>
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
  auto label = call.args().optional<std::string>("label");
  if (!label) return std::unexpected(std::move(label.error()));
  if (!*label || (*label)->empty()) return call.request().window_label;
  return std::move(**label);
}

// A command that reads one thing of the target window through `query` and replies with what
// `shape` makes of it.
template <class Query, class Shape>
bridge::Command reading(std::string_view name, std::shared_ptr<WindowPort> port, Query query,
                        Shape shape) {
  return {name, RunOn::pool,
          [port = std::move(port), query, shape](Call& call) -> std::optional<Reply> {
            auto label = target_window(call);
            if (!label) return bridge::fail(label.error());
            return answer_on_port(call, *port,
                                  [port, query, shape, label = std::move(*label)]() -> Reply {
                                    auto value = ((*port).*query)(label);
                                    if (!value)
                                      return layer_failure(value.error(), kWindowNotFound);
                                    return shape(*value);
                                  });
          }};
}

constexpr std::pair<std::string_view, bool WindowFlags::*> kFlagCommands[] = {
    {"is_fullscreen", &WindowFlags::fullscreen},
    {"is_minimized", &WindowFlags::minimized},
    {"is_maximized", &WindowFlags::maximized},
    {"is_focused", &WindowFlags::focused},
    {"is_decorated", &WindowFlags::decorated},
    {"is_resizable", &WindowFlags::resizable},
    {"is_maximizable", &WindowFlags::maximizable},
    {"is_minimizable", &WindowFlags::minimizable},
    {"is_closable", &WindowFlags::closable},
    {"is_visible", &WindowFlags::visible},
    {"is_enabled", &WindowFlags::enabled},
    {"is_always_on_top", &WindowFlags::always_on_top},
};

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
  WindowResult<void> done;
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

}  // namespace

bridge::GroupPtr make_window_group(std::shared_ptr<WindowPort> port) {
  using G = const WindowGeometry&;
  std::vector<bridge::Command> commands = {
      {"get_all_windows", RunOn::pool,
       [port](Call& call) {
         return answer_on_port(call, *port, [port]() -> Reply {
           return bridge::ok(nlohmann::json(port->window_labels()));
         });
       }},
      reading("inner_position", port, &WindowPort::geometry,
              [](G g) { return ok_ordered(position_json(g.inner.x, g.inner.y, g.scale_factor)); }),
      reading("outer_position", port, &WindowPort::geometry,
              [](G g) { return ok_ordered(position_json(g.outer.x, g.outer.y, g.scale_factor)); }),
      reading(
          "inner_size", port, &WindowPort::inner_size,
          [](G g) { return ok_ordered(size_json(g.inner.width, g.inner.height, g.scale_factor)); }),
      reading(
          "outer_size", port, &WindowPort::geometry,
          [](G g) { return ok_ordered(size_json(g.outer.width, g.outer.height, g.scale_factor)); }),
      reading("scale_factor", port, &WindowPort::geometry,
              [](G g) { return bridge::ok(g.scale_factor); }),
      reading("title", port, &WindowPort::title,
              [](const std::string& title) { return bridge::ok(title); }),
      {"theme", RunOn::pool, [port](Call& call) { return theme(call, port); }},
      reading("current_monitor", port, &WindowPort::monitors,
              [](const Monitors& m) { return monitor_or_null(m, m.current); }),
      reading("primary_monitor", port, &WindowPort::monitors,
              [](const Monitors& m) { return monitor_or_null(m, m.primary); }),
      reading("available_monitors", port, &WindowPort::monitors,
              [](const Monitors& m) {
                OrderedJson all = OrderedJson::array();
                for (const MonitorInfo& monitor : m.all) all.push_back(monitor_json(monitor));
                return ok_ordered(all);
              }),
      {"monitor_from_point", RunOn::pool,
       [port](Call& call) -> std::optional<Reply> {
         // Every argument is decoded before the window is looked up.
         auto label = target_window(call);
         if (!label) return bridge::fail(label.error());
         const bridge::Args args = call.args();
         auto x = args.required<double>("x");
         if (!x) return bridge::fail(x.error());
         auto y = args.required<double>("y");
         if (!y) return bridge::fail(y.error());
         return answer_on_port(call, *port,
                               [port, label = std::move(*label), x = *x, y = *y]() -> Reply {
                                 auto m = port->monitors(label);
                                 if (!m) return layer_failure(m.error(), kWindowNotFound);
                                 for (const MonitorInfo& monitor : m->all)
                                   if (monitor_contains(monitor, x, y))
                                     return ok_ordered(monitor_json(monitor));
                                 return bridge::ok(nullptr);
                               });
       }},
      reading("cursor_position", port, &WindowPort::cursor_position,
              [](const CursorPosition& c) {
                // Floating-point, so neither rounded nor clamped.
                OrderedJson out = OrderedJson::object();
                out["x"] = c.x * c.scale_factor;
                out["y"] = c.y * c.scale_factor;
                return ok_ordered(out);
              }),
      {"internal_toggle_maximize", RunOn::pool,
       [port](Call& call) -> std::optional<Reply> {
         auto label = target_window(call);
         if (!label) return bridge::fail(label.error());
         // The state is read and changed in one visit, so nothing comes between.
         return answer_on_port(call, *port, [port, label = std::move(*label)] {
           return toggle_maximize(*port, label);
         });
       }},
  };
  for (const auto& entry : kFlagCommands) {
    // A named member rather than a structured binding: lambdas capturing bindings are beyond
    // the clang of the fuzz build.
    bool WindowFlags::*flag = entry.second;
    commands.push_back(reading(entry.first, port, &WindowPort::flags,
                               [flag](const WindowFlags& f) { return bridge::ok(f.*flag); }));
  }
  return std::make_shared<const bridge::Group>(std::string(kWindowGroupName), std::move(commands));
}

}  // namespace commands
