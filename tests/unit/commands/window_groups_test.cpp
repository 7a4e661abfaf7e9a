// The window and webview groups over a fake window layer: which window or web view a call
// reads, the physical-pixel conversion, the reply shapes, the maximise toggle and the theme.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/group.h"
#include "bridge/reply_sink.h"
#include "commands/physical_pixels.h"
#include "commands/webview_group.h"
#include "commands/window_group.h"
#include "run_command.h"

namespace {

using commands::LogicalRect;
using commands::Theme;
using commands::WindowLayerError;
using commands::WindowResult;
using nlohmann::json;

// What the fake layer knows about one window. Sizes and positions are logical; the group
// multiplies them by the scale factor.
struct FakeWindow {
  commands::WindowGeometry geometry;
  commands::WindowFlags flags;
  std::string title;
  std::optional<Theme> theme;
  std::optional<std::string> failure;  // the layer's text when it cannot answer
};

// An in-memory window layer whose state the tests set directly. Tasks run at once on the caller's
// thread unless they are held, so most tests need no waiting.
class FakeWindowPort final : public commands::WindowPort {
 public:
  // `std::less<>` allows lookup by string_view without building a string. The map's sorted order
  // also fixes the order in which labels are listed.
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::map<std::string, commands::WebViewGeometry, std::less<>> placed;  // all in "main"
  commands::Monitors monitors_of_display;
  commands::CursorPosition cursor;
  // The desktop's theme; nullopt while its start-up read is still waiting, when askers are
  // kept in `theme_waiting` instead.
  std::optional<Theme> desktop = Theme::light;
  std::vector<ThemeHandler> theme_waiting;
  // Counts each request for the desktop's theme, including those left waiting.
  int desktop_theme_asks = 0;
  std::optional<std::string> maximize_failure;
  // Holds only the calls that succeeded; an unknown window or a set failure returns before
  // anything is recorded.
  std::vector<std::pair<std::string, bool>> maximize_calls;
  // Posted tasks wait here while `hold_posts` is set; queries made outside one are counted.
  bool hold_posts = false;
  std::vector<Task> held;
  int queries_outside_posts = 0;
  // While set, every query throws this text instead of answering.
  std::optional<std::string> throw_from_queries;

  void post(Task task) override {
    if (hold_posts) {
      held.push_back(std::move(task));
      return;
    }
    run(task);
  }
  void run_held() {
    // The tasks are moved to a local list first, so a task that posts again while holding is on
    // adds to `held` without disturbing this loop. The explicit clear is needed because a
    // moved-from vector has no guaranteed content.
    auto tasks = std::move(held);
    held.clear();
    for (Task& task : tasks) run(task);
  }

  std::vector<std::string> window_labels() override {
    queried();
    std::vector<std::string> out;
    for (const auto& [label, w] : windows) out.push_back(label);
    return out;
  }
  std::vector<commands::WebViewRef> web_views() override {
    queried();
    std::vector<commands::WebViewRef> out;
    for (const auto& [label, w] : placed) out.push_back({"main", label});
    return out;
  }
  WindowResult<commands::WindowGeometry> geometry(std::string_view w) override {
    return read(w, [](const FakeWindow& f) { return f.geometry; });
  }
  WindowResult<commands::WindowFlags> flags(std::string_view w) override {
    return read(w, [](const FakeWindow& f) { return f.flags; });
  }
  WindowResult<std::string> title(std::string_view w) override {
    return read(w, [](const FakeWindow& f) { return f.title; });
  }
  // The inner optional is a successful answer: an empty one means that the window has no theme of
  // its own, which differs from the window not being found.
  WindowResult<std::optional<Theme>> window_theme(std::string_view w) override {
    return read(w, [](const FakeWindow& f) { return f.theme; });
  }
  WindowResult<commands::Monitors> monitors(std::string_view w) override {
    return read(w, [this](const FakeWindow&) { return monitors_of_display; });
  }
  WindowResult<commands::CursorPosition> cursor_position(std::string_view w) override {
    return read(w, [this](const FakeWindow&) { return cursor; });
  }
  WindowResult<void> set_maximized(std::string_view w, bool maximized) override {
    // Only the lookup matters here. `read` wraps the callback's result, so the callback returns a
    // dummy 0 and any error is passed on.
    auto found = read(w, [](const FakeWindow&) { return 0; });
    if (!found) return std::unexpected(found.error());
    if (maximize_failure)
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::layer, *maximize_failure});
    maximize_calls.emplace_back(std::string(w), maximized);
    return {};
  }
  WindowResult<commands::WebViewGeometry> web_view_geometry(std::string_view label) override {
    // Web views live in `placed`, not in `windows`, so this cannot go through `read` and must
    // count its query itself.
    queried();
    auto it = placed.find(label);
    if (it == placed.end())
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::not_found, {}});
    return it->second;
  }
  void desktop_theme(ThemeHandler then) override {
    queried();
    // Counted before the branch, so an asker that has to wait is counted too.
    ++desktop_theme_asks;
    if (!desktop) {
      theme_waiting.push_back(std::move(then));
      return;
    }
    then(*desktop);
  }

 private:
  // The flag is raised only while the task runs, which is how `queried` tells a query made inside
  // a posted task from one made outside.
  void run(Task& task) {
    in_post_ = true;
    task();
    in_post_ = false;
  }
  // Every query passes through here first. It counts before it throws, so a failing query outside
  // a task is still noticed.
  void queried() {
    if (!in_post_) ++queries_outside_posts;
    if (throw_from_queries) throw std::runtime_error(*throw_from_queries);
  }
  bool in_post_ = false;

  // Shared path of the per-window queries: count the query, find the window, return its failure if
  // it has one, and only then apply `f`. The return type is deduced from what `f` yields for a
  // window, so one helper serves geometry, flags, title and the rest.
  template <class F>
  auto read(std::string_view label, F f) -> WindowResult<decltype(f(FakeWindow{}))> {
    queried();
    auto it = windows.find(label);
    if (it == windows.end())
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::not_found, {}});
    if (it->second.failure)
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::layer, *it->second.failure});
    return f(it->second);
  }
};

// What the page gets: the reply's JSON text for a success, {"error": text} for a failure.
std::string call(const bridge::Group& group, std::string_view command, json body = json::object(),
                 std::string webview = "main") {
  // Problems come back as plain texts such as "unknown command", so they show up as a mismatch in
  // the caller's comparison.
  const bridge::Command* found = group.find(command);
  if (found == nullptr) return "unknown command";
  // Checked on each call, so any command used by these tests must be registered to run on the
  // pool.
  EXPECT_EQ(found->run_on, bridge::RunOn::pool) << command;
  bridge::Request request = commands::testing::request_for(group, command, std::move(body));
  // Only the calling web view can be changed; the calling window stays "main".
  request.webview_label = std::move(webview);
  const auto reply = commands::testing::run_command(*found, std::move(request));
  if (!reply) return "no reply";
  if (const auto* ok = std::get_if<bridge::JsonReply>(&*reply)) return ok->text;
  // `std::get` throws if the reply is neither JSON nor an error, so a bytes reply fails the test.
  return json{{"error", std::get<bridge::ErrorReply>(*reply).value}}.dump();
}

// Built and dumped the same way as a failure in `call`, so the two texts can be compared directly.
std::string error(std::string_view text) { return json{{"error", text}}.dump(); }

struct Fixture {
  // Must stay the first member: members are initialized in declaration order, and both groups are
  // made from this port.
  std::shared_ptr<FakeWindowPort> port = std::make_shared<FakeWindowPort>();
  bridge::GroupPtr window = commands::make_window_group(port);
  bridge::GroupPtr webview = commands::make_webview_group(port);

  Fixture() {
    FakeWindow main;
    // The scale of 2 makes a missing conversion visible, and the negative outer position checks
    // signs: -7 becomes -14.
    main.geometry = {.inner = {10, 20, 1280, 800}, .outer = {9, -7, 1282, 828}, .scale_factor = 2};
    main.flags.resizable = true;
    main.flags.maximizable = true;
    main.flags.focused = true;
    main.title = "Lumora";
    port->windows["main"] = main;
    FakeWindow second;
    // The fractions test rounding at scale 1: 300.5 gives 301 and 200.25 gives 200.
    second.geometry = {.inner = {0, 0, 300.5, 200.25}, .outer = {}, .scale_factor = 1};
    second.flags.always_on_top = true;
    second.title = "Second";
    port->windows["second"] = second;
    port->monitors_of_display.all = {
        {.name = "DUMMY0",
         .geometry = {0, 0, 960, 540},
         .work_area = {0, 12, 960, 528},
         .scale_factor = 2},
        {.name = std::nullopt,
         .geometry = {1920, 0, 1280, 1024},
         .work_area = {1920, 0, 1280, 1024},
         .scale_factor = 1},
    };
    // Current and primary are indexes into `all` and differ on purpose, so a mix-up between the
    // two commands would show.
    port->monitors_of_display.current = 0;
    port->monitors_of_display.primary = 1;
  }
};

TEST(PhysicalPixels, RoundsToNearestAndClamps) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    // Both functions get the same input but differ in range: a coordinate is a signed 32-bit
    // number, a length an unsigned one. 1.1e9 at scale 2 is 2.2e9, which is clamped to 2147483647
    // as a coordinate but fits as a length, while any negative length becomes 0.
    double logical, scale;
    std::int32_t coordinate;
    std::uint32_t length;
  } cases[] = {
      {1280, 2, 2560, 2560},
      {1.25, 2, 3, 3},  // 2.5: halves go away from zero
      {-1.25, 2, -3, 0},
      {0.4, 1, 0, 0},
      {-7, 2, -14, 0},
      {1.1e9, 2, 2147483647, 2200000000},
      {-1.1e9, 2, -2147483647 - 1, 0},
      {3e9, 2, 2147483647, 4294967295u},
      {kNaN, 1, 0, 0},
      {std::numeric_limits<double>::infinity(), 1, 2147483647, 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.logical << " x " << c.scale);
    EXPECT_EQ(commands::physical_coordinate(c.logical, c.scale), c.coordinate);
    EXPECT_EQ(commands::physical_length(c.logical, c.scale), c.length);
  }
}

TEST(WindowGroup, RepliesInPhysicalPixelsWithTheirShapes) {
  Fixture f;
  // `{}` as the body makes a JSON null here, not an empty object, so these rows also show that a
  // null body means the calling window.
  const struct {
    std::string_view command;
    json body;
    std::string reply;
  } cases[] = {
      {"get_all_windows", {}, R"(["main","second"])"},
      {"inner_position", {}, R"({"x":20,"y":40})"},
      {"outer_position", {}, R"({"x":18,"y":-14})"},
      {"inner_size", {}, R"({"width":2560,"height":1600})"},
      {"outer_size", {}, R"({"width":2564,"height":1656})"},
      {"inner_size", {{"label", "second"}}, R"({"width":301,"height":200})"},
      {"scale_factor", {}, "2.0"},
      {"title", {}, R"("Lumora")"},
      {"is_focused", {}, "true"},
      {"is_resizable", {}, "true"},
      {"is_always_on_top", {}, "false"},
      {"is_always_on_top", {{"label", "second"}}, "true"},
      {"is_maximized", {}, "false"},
      {"current_monitor",
       {},
       R"({"name":"DUMMY0","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
       R"("workArea":{"position":{"x":0,"y":24},"size":{"width":1920,"height":1056}},)"
       R"("scaleFactor":2.0})"},
      {"primary_monitor",
       {},
       R"({"name":null,"size":{"width":1280,"height":1024},"position":{"x":1920,"y":0},)"
       R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":1280,"height":1024}},)"
       R"("scaleFactor":1.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body.dump());
    // The reply is compared as text, so key order and the number form count as well: a scale
    // factor must read 2.0, not 2.
    EXPECT_EQ(call(*f.window, c.command, c.body), c.reply);
  }
  f.port->cursor = {.x = 10.25, .y = -3.5, .scale_factor = 2};
  // The cursor is scaled but not rounded: 10.25 at scale 2 stays 20.5, where a window position
  // would become an integer.
  EXPECT_EQ(call(*f.window, "cursor_position"), R"({"x":20.5,"y":-7.0})");
  // With no current monitor the command succeeds with null instead of failing.
  f.port->monitors_of_display.current.reset();
  EXPECT_EQ(call(*f.window, "current_monitor"), "null");
  const json all = json::parse(call(*f.window, "available_monitors"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["position"], (json{{"x", 1920}, {"y", 0}}));
}

// Every command reads the window `label` names, or the caller's own one without a label.
TEST(WindowGroup, LabelChoosesTheWindow) {
  Fixture f;
  // The lookup creates the window, so it exists but cannot answer, which gives a runtime error and
  // not "window not found".
  f.port->windows["dying"].failure = "the window is being destroyed";
  const std::string main_title = R"("Lumora")";
  const std::string not_found = error("window not found");
  const struct {
    json body;
    std::string reply;
  } cases[] = {
      {json::object(), main_title},
      {{{"label", nullptr}}, main_title},
      {{{"label", ""}}, main_title},
      {{{"label", "main"}}, main_title},
      {{{"label", "second"}}, R"("Second")"},
      {{{"label", "Main"}}, not_found},
      {{{"label", "nothing"}}, not_found},
      {{{"label", "dying"}}, error("runtime error: the window is being destroyed")},
      {{{"label", 5}},
       error("invalid args `label` for command `title`: invalid type: integer `5`, expected a "
             "string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(call(*f.window, "title", c.body), c.reply);
  }
  // The rule is the same for every command but get_all_windows.
  for (const bridge::Command& command : f.window->commands()) {
    // Skipped because it lists all windows and so succeeds whatever the label says.
    if (command.name == "get_all_windows") continue;
    SCOPED_TRACE(std::string(command.name));
    // x and y are there for `monitor_from_point`, which would otherwise fail on its missing
    // arguments before it looked for the window.
    EXPECT_EQ(call(*f.window, command.name, {{"label", "nothing"}, {"x", 0}, {"y", 0}}), not_found);
  }
  // The loop also ran the maximise toggle, which must not have touched any window.
  EXPECT_TRUE(f.port->maximize_calls.empty());
}

TEST(WindowGroup, MonitorFromPointInPhysicalCoordinates) {
  Fixture f;
  // The far edges are exclusive. The first monitor covers x from 0 up to but not including 1920
  // (960 at scale 2), so 1919.5 is inside and 1920 belongs to the second, which ends at 1920 +
  // 1280 = 3200. The point 2000, 1024 is just below the second monitor's last row.
  const struct {
    json body;
    std::optional<std::string> name;  // "" for the unnamed monitor, nullopt for null
  } cases[] = {
      {{{"x", 0}, {"y", 0}}, "DUMMY0"},
      {{{"x", 1919.5}, {"y", 1079}}, "DUMMY0"},  // the first monitor is 1920 physical wide
      {{{"x", 1920}, {"y", 0}}, ""},
      {{{"x", 3199}, {"y", 1023}}, ""},
      {{{"x", 3200}, {"y", 0}}, std::nullopt},
      {{{"x", 2000}, {"y", 1024}}, std::nullopt},
      {{{"x", -1}, {"y", 10}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const json reply = json::parse(call(*f.window, "monitor_from_point", c.body));
    if (!c.name) {
      EXPECT_TRUE(reply.is_null()) << reply;
    } else {
      // The table uses an empty string for the unnamed monitor, whose name is null in the reply;
      // an empty optional already means that no monitor was hit.
      EXPECT_EQ(reply["name"], c.name->empty() ? json(nullptr) : json(*c.name));
    }
  }
  // Neither a missing number nor a numeric string is replaced by a default or converted.
  EXPECT_EQ(call(*f.window, "monitor_from_point", {{"x", 1}}),
            error("invalid args `y` for command `monitor_from_point`: command monitor_from_point "
                  "missing required key y"));
  EXPECT_EQ(call(*f.window, "monitor_from_point", {{"x", "1"}, {"y", 1}}),
            error("invalid args `x` for command `monitor_from_point`: invalid type: string "
                  "\"1\", expected f64"));
  // The arguments are decoded before the window is looked up.
  EXPECT_EQ(call(*f.window, "monitor_from_point", {{"label", "nowhere"}, {"y", 1}}),
            error("invalid args `x` for command `monitor_from_point`: command monitor_from_point "
                  "missing required key x"));
  EXPECT_EQ(call(*f.window, "monitor_from_point", {{"label", "nowhere"}, {"x", 1}, {"y", 1}}),
            error("window not found"));
}

TEST(WindowGroup, ToggleMaximizeChecksResizableThenMaximizedThenMaximizable) {
  // A window that is not resizable is left alone whatever the other flags say. A maximized one is
  // restored even when it is not maximizable; `maximizable` matters only on the way up.
  const struct {
    bool resizable, maximized, maximizable;
    std::optional<bool> set_to;
  } cases[] = {
      {false, false, true, std::nullopt}, {false, true, true, std::nullopt},
      {true, true, true, false},          {true, true, false, false},
      {true, false, true, true},          {true, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resizable << c.maximized << c.maximizable);
    // A new fixture for each row, so that calls recorded for an earlier row cannot satisfy this
    // one.
    Fixture f;
    // Replaces all the flags, so those not named here fall back to their defaults.
    f.port->windows["main"].flags = {
        .maximized = c.maximized, .resizable = c.resizable, .maximizable = c.maximizable};
    // The reply is null whether or not anything was done, so only the recorded calls tell the
    // cases apart.
    EXPECT_EQ(call(*f.window, "internal_toggle_maximize"), "null");
    if (c.set_to) {
      EXPECT_EQ(f.port->maximize_calls,
                (std::vector<std::pair<std::string, bool>>{{"main", *c.set_to}}));
    } else {
      EXPECT_TRUE(f.port->maximize_calls.empty());
    }
  }
  Fixture f;
  // The fixture's main window is resizable, maximizable and not maximized, so the toggle does
  // reach the failing call.
  f.port->maximize_failure = "no window manager";
  EXPECT_EQ(call(*f.window, "internal_toggle_maximize", {{"label", "main"}}),
            error("runtime error: no window manager"));
}

TEST(WindowGroup, ThemeFromTheWindowElseTheDesktop) {
  const struct {
    std::optional<Theme> window;
    Theme desktop;
    std::string reply;
  } cases[] = {
      {std::nullopt, Theme::dark, R"("dark")"},
      {std::nullopt, Theme::light, R"("light")"},
      {Theme::light, Theme::dark, R"("light")"},
      {Theme::dark, Theme::light, R"("dark")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply + (c.window ? " set on the window" : ""));
    Fixture f;
    f.port->windows["main"].theme = c.window;
    f.port->desktop = c.desktop;
    EXPECT_EQ(call(*f.window, "theme"), c.reply);
    // The desktop is asked only when the window has no theme of its own.
    EXPECT_EQ(f.port->desktop_theme_asks, c.window ? 0 : 1);
  }
  Fixture f;
  EXPECT_EQ(call(*f.window, "theme", {{"label", "other"}}), error("window not found"));
  // An unknown window must end the call before the desktop is asked; otherwise the page would get
  // a theme for a window that does not exist.
  EXPECT_EQ(f.port->desktop_theme_asks, 0);
}

// Until the desktop's start-up read ends, a call waits on the port's side, holding nothing;
// each waiting call is answered once with the value that read gave.
TEST(WindowGroup, ThemeWaitsForTheDesktopsFirstAnswer) {
  class Capture final : public bridge::ReplySink {
   public:
    // Keeps every reply in a list, so a call answered twice would fail the comparison at the end.
    std::vector<std::string> replies;

   protected:
    void deliver(bridge::Reply r) override {
      replies.push_back(std::get<bridge::JsonReply>(r).text);
    }
  };
  Fixture f;
  // With no desktop theme the port stores the handlers instead of calling them.
  f.port->desktop.reset();
  const bridge::Command* theme = f.window->find("theme");
  ASSERT_NE(theme, nullptr);
  std::vector<std::shared_ptr<Capture>> sinks;
  for (int i = 0; i < 2; ++i) {
    sinks.push_back(std::make_shared<Capture>());
    // The call object is gone at the end of the iteration, before any answer, so the waiting
    // handler must own whatever it needs to reply.
    bridge::Call call(commands::testing::request_for(*f.window, "theme", json::object()),
                      theme->name, sinks.back());
    bridge::run_routine(*theme, call);
  }
  EXPECT_TRUE(sinks[0]->replies.empty());
  // Both handlers must be waiting; with fewer, the loop below would leave a sink without its
  // answer.
  ASSERT_EQ(f.port->theme_waiting.size(), 2u);
  // Takes the list out of the port before running it, so a handler that asked again would not
  // change the vector being walked.
  for (auto& then : std::exchange(f.port->theme_waiting, {})) then(Theme::dark);
  for (const auto& sink : sinks) EXPECT_EQ(sink->replies, std::vector<std::string>{R"("dark")"});
}

// Every command makes its queries and replies inside one task posted to the port's thread,
// and a query that throws still answers the page.
TEST(WindowGroups, QueryAndReplyInOnePostedTask) {
  class Capture final : public bridge::ReplySink {
   public:
    std::optional<bridge::Reply> reply;

   protected:
    void deliver(bridge::Reply r) override { reply = std::move(r); }
  };
  // The same commands run twice, first with working queries and then with throwing ones, each time
  // on a new fixture.
  for (bool throws : {false, true}) {
    Fixture f;
    // The fixture places no web view, so without this the webview commands would answer "webview
    // not found" in the run that expects success.
    f.port->placed["main"] = {.bounds = {0, 0, 1280, 800}, .scale_factor = 2};
    for (const bridge::GroupPtr& group : {f.window, f.webview}) {
      for (const bridge::Command& command : group->commands()) {
        SCOPED_TRACE(std::string(command.name) + (throws ? " throwing" : ""));
        f.port->hold_posts = true;
        // Clears the text left by the previous command in the throwing run, so that the routine
        // starts with a working layer.
        f.port->throw_from_queries.reset();
        auto sink = std::make_shared<Capture>();
        // The numbers serve `monitor_from_point`; the other commands share the same body.
        bridge::Call call(
            commands::testing::request_for(*group, command.name, json{{"x", 1}, {"y", 1}}),
            command.name, sink);
        bridge::run_routine(command, call);
        // The routine has returned by now, so a reply here would mean that it answered outside the
        // posted task.
        EXPECT_FALSE(sink->reply.has_value());
        ASSERT_EQ(f.port->held.size(), 1u);
        // Set only after the routine has posted, so the exception rises inside the task and not in
        // the routine itself.
        if (throws) f.port->throw_from_queries = "the layer broke";
        f.port->run_held();
        ASSERT_TRUE(sink->reply.has_value());
        // Null for any reply that is not an error, which the run without throwing relies on.
        const auto* failure = std::get_if<bridge::ErrorReply>(&*sink->reply);
        if (throws) {
          ASSERT_NE(failure, nullptr);
          EXPECT_EQ(failure->value,
                    "command " + std::string(command.name) + " failed: the layer broke");
        } else {
          EXPECT_EQ(failure, nullptr) << (failure ? failure->value.dump() : "");
        }
      }
    }
    // Covers all the commands of both groups for this fixture: a single query made outside a task
    // makes the count non-zero.
    EXPECT_EQ(f.port->queries_outside_posts, 0);
  }
}

TEST(WebviewGroup, ListsAndPlacesWebViews) {
  Fixture f;
  f.port->placed["main"] = {.bounds = {0, 0, 1280, 800}, .scale_factor = 2};
  // At scale 1 the fractions alone change the numbers: 10.5 becomes 11 and 50.25 becomes 50.
  f.port->placed["inner"] = {.bounds = {10.5, 20, 100, 50.25}, .scale_factor = 1};
  // "inner" comes first because the port lists its sorted map, not the order of insertion.
  EXPECT_EQ(call(*f.webview, "get_all_webviews"),
            R"([{"window_label":"main","label":"inner"},{"window_label":"main","label":"main"}])");
  const std::string not_found = error("webview not found");
  // "second" is the label of a window, not of a web view, so the lookup must fail. A null or empty
  // label means the calling web view, here "main".
  const struct {
    std::string_view command;
    json body;
    std::string reply;
  } cases[] = {
      {"webview_position", json::object(), R"({"x":0,"y":0})"},
      {"webview_size", {{"label", nullptr}}, R"({"width":2560,"height":1600})"},
      {"webview_size", {{"label", ""}}, R"({"width":2560,"height":1600})"},
      {"webview_position", {{"label", "inner"}}, R"({"x":11,"y":20})"},
      {"webview_size", {{"label", "inner"}}, R"({"width":100,"height":50})"},
      {"webview_size", {{"label", "second"}}, not_found},
      {"webview_position", {{"label", "nothing"}}, not_found},
      {"webview_position",
       {{"label", false}},
       error("invalid args `label` for command `webview_position`: invalid type: boolean "
             "`false`, expected a string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body.dump());
    EXPECT_EQ(call(*f.webview, c.command, c.body), c.reply);
  }
  // Without a label the calling web view is meant, whichever it is.
  EXPECT_EQ(call(*f.webview, "webview_position", json::object(), "inner"), R"({"x":11,"y":20})");
  // The calling web view is looked up like a named one, so a caller that is no longer placed gets
  // the same error.
  EXPECT_EQ(call(*f.webview, "webview_size", json::object(), "gone"), not_found);
}

}  // namespace
