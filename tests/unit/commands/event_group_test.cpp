/*
 * Tests the event commands a page can call and the events the native layer reports. Page calls go
 * through the command group to a shared registry of listeners, and the scripts it evaluates are
 * recorded by a fake host and compared with the output of emit_script. Native reports go through
 * BuiltInEvents into a recording sink, which keeps the name, the payload and the listeners the
 * route would reach. Listener ids count up from 0 within a test, so the order of the listen calls
 * fixes the ids expected later.
 */
#include "commands/event_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "../bridge/fake_host_port.h"
#include "bridge/events.h"
#include "bridge/reply_sink.h"
#include "commands/built_in_events.h"
#include "json/json_document.h"
#include "run_command.h"

namespace {

using nlohmann::json;

struct EventGroup : ::testing::Test {
  // The order of these members matters: events refers to host and the group is built from events,
  // and members are initialised in the order they are declared.
  bridge::testing::FakeHostPort host;
  bridge::Events events{host};
  bridge::GroupPtr group = commands::make_event_group(events);

  // A call from the web view "main"; {"ok": value} or {"error": text}.
  json call(std::string_view command, json body) {
    const bridge::Command* found = group->find(command);
    // An unknown command gives a value that matches neither form of result, so a wrong name shows
    // up as a failed comparison instead of a null dereference.
    if (found == nullptr) return {{"unknown", command}};
    return commands::testing::page_view(commands::testing::run_command(
        *found, commands::testing::request_for(*group, command, std::move(body))));
  }
};

TEST_F(EventGroup, EveryCommandIsAPoolTask) {
  ASSERT_EQ(group->commands().size(), 4u);
  for (const bridge::Command& c : group->commands()) EXPECT_EQ(c.run_on, bridge::RunOn::pool);
}

TEST_F(EventGroup, ListenEmitUnlisten) {
  // The two listeners differ only in target and handler. The value returned by listen is the event
  // id, not the handler number, so handler 5 gets id 0 and handler 6 gets id 1.
  const json any = {{"kind", "Any"}};
  EXPECT_EQ(call("listen", {{"event", "ping"}, {"target", any}, {"handler", 5}}),
            json({{"ok", 0}}));
  EXPECT_EQ(call("listen", {{"event", "ping"}, {"target", {{"kind", "App"}}}, {"handler", 6}}),
            json({{"ok", 1}}));
  // Clears what the listen calls may have evaluated, so that the list compared below holds the
  // four emits alone.
  host.scripts.clear();

  // The payload goes into the script as the page sent it; none is null.
  EXPECT_EQ(call("emit", {{"event", "ping"}, {"payload", {{"n", "é"}}}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("emit", {{"event", "ping"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}},
                             {"event", "ping"},
                             {"payload", nullptr}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(call("emit_to", {{"target", {{"kind", "App"}}}, {"event", "ping"}, {"payload", 3}}),
            json({{"ok", nullptr}}));
  // An emit without a target reaches both listeners. One aimed at the window main reaches only the
  // Any listener, id 0, while one aimed at App reaches the App listener and the Any listener.
  const std::vector<std::uint32_t> both = {0, 1}, first = {0};
  EXPECT_EQ(host.script_texts(),
            (std::vector<std::string>{bridge::emit_script("ping", R"({"n":"é"})", both),
                                      bridge::emit_script("ping", "null", both),
                                      bridge::emit_script("ping", "null", first),
                                      bridge::emit_script("ping", "3", both)}));

  EXPECT_EQ(call("unlisten", {{"event", "ping"}, {"eventId", 0}}), json({{"ok", nullptr}}));
  // Removing an id that was never given out succeeds as well, and the emit below shows that
  // listener 1 is still there.
  EXPECT_EQ(call("unlisten", {{"event", "ping"}, {"eventId", 4000}}), json({{"ok", nullptr}}));
  host.scripts.clear();
  EXPECT_EQ(call("emit", {{"event", "ping"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(host.script_texts(),
            (std::vector<std::string>{bridge::emit_script("ping", "null", std::vector{1u})}));
  // The empty name is a name.
  EXPECT_EQ(call("emit", {{"event", ""}}), json({{"ok", nullptr}}));
}

// The page's payload reaches the listeners as the page wrote it, member order included; the
// request is parsed from its text, as the transports do.
TEST_F(EventGroup, PayloadsKeepThePagesOrder) {
  // Later checks name listener 0, so the test stops here if the id is different.
  ASSERT_EQ(call("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}),
            json({{"ok", 0}}));
  // Each pair is the payload as written and as delivered. Spaces between tokens go and member
  // order stays. Numbers are written out again from their value, so 1E2 arrives as 100.0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"z":1,"a":{"y":1,"b":2}})", R"({"z":1,"a":{"y":1,"b":2}})"},
      {R"( { "b" : [ {"d":null,"c":true} ], "a" : "x\"y" } )",
       R"({"b":[{"d":null,"c":true}],"a":"x\"y"})"},
      // A repeated key keeps its first place and its last value, as JSON.parse reads it.
      {R"({"k":1,"j":2,"k":3})", R"({"k":3,"j":2})"},
      {R"([3,-4,1.5,1E2,"é"])", R"([3,-4,1.5,100.0,"é"])"},
      {"{}", "{}"},
  };
  for (const auto& [payload, delivered] : cases) {
    host.scripts.clear();
    for (const std::string command : {"emit", "emit_to"}) {
      const std::string target = command == "emit_to" ? R"("target":{"kind":"Any"},)" : "";
      // The body is assembled as text because building it with nlohmann::json would sort the
      // members by name and hide the order under test.
      auto body = json_engine::JsonDocument::parse("{" + target + R"("event":"e","payload":)" +
                                                   payload + "}");
      ASSERT_TRUE(body) << payload;
      auto request = commands::testing::request_for(*group, command, std::move(*body));
      EXPECT_EQ(commands::testing::page_view(
                    commands::testing::run_command(*group->find(command), std::move(request))),
                json({{"ok", nullptr}}));
    }
    // The same script is expected twice, once for emit and once for emit_to with the target Any,
    // as both reach listener 0 with the same payload.
    const std::string script = bridge::emit_script("e", delivered, std::vector{0u});
    EXPECT_EQ(host.script_texts(), (std::vector<std::string>{script, script})) << payload;
  }
}

TEST_F(EventGroup, DecodingErrors) {
  const std::string rule = std::string(bridge::kInvalidEventName);
  const json any = {{"kind", "Any"}};
  // Each row is a command, its body and the exact error. The messages name the argument at fault,
  // so rows with two bad arguments reveal the decoding order: with a bad target and a bad name,
  // emit_to reports the target, and the name is reported only once the target is good.
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"listen",
       {{"event", "a b"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: " + rule},
      {"listen",
       {{"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen",
       {{"event", "e"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen",
       {{"event", "e"}, {"target", any}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"unlisten",
       {{"event", "e"}},
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
       "eventId"},
      {"emit", {{"event", "x y"}}, "invalid args `event` for command `emit`: " + rule},
      {"emit",
       {{"event", 7}},
       "invalid args `event` for command `emit`: invalid type: integer `7`, expected a string"},
      // The target is decoded before the name.
      {"emit_to",
       {{"event", "a b"}, {"target", {{"kind", "Nobody"}}}},
       "invalid args `target` for command `emit_to`: unknown variant `Nobody`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {"emit_to",
       {{"event", "a b"}, {"target", any}},
       "invalid args `event` for command `emit_to`: " + rule},
  };
  for (const auto& [command, body, message] : cases) {
    EXPECT_EQ(call(command, body), json({{"error", message}})) << command << " " << body;
  }
  // A call that fails to decode must not have evaluated anything in the page.
  EXPECT_TRUE(host.scripts.empty());
  // Nothing was recorded by the failed listens: the next id is the first.
  EXPECT_EQ(call("listen", {{"event", "e"}, {"target", any}, {"handler", 1}}), json({{"ok", 0}}));
}

// A sink that records what the native layer's reports become.
class RecordingSink final : public bridge::EventSink {
 public:
  struct Emitted {
    std::string event;
    nlohmann::ordered_json payload;
    std::string reaches;  // which of the probe listeners the route names
  };
  std::vector<Emitted> emitted;
  // Set by a test to pretend that a page listens for close requests; window_listens reads it.
  bool window_listener = false;

  // Asks the route about six probe listeners in a fixed order and writes 1 or 0 for each. A route
  // to the window w gives 101010: Any, Window and WebviewWindow are reached, while AnyLabel,
  // Webview and App are not.
  void emit(std::string_view event, const bridge::Route& route,
            const nlohmann::ordered_json& payload) override {
    using bridge::EventTarget;
    std::string reaches;
    for (const EventTarget& t :
         {EventTarget::any(), EventTarget::any_label("w"), EventTarget::window("w"),
          EventTarget::webview("w"), EventTarget::webview_window("w"), EventTarget::app()})
      reaches += route.names(t) ? '1' : '0';
    emitted.push_back({std::string(event), payload, reaches});
  }
  bool window_listens(std::string_view event, std::string_view window) const override {
    // The answer is true only for the close request of window w, so a question about another event
    // or window gets false even while the flag is set.
    return window_listener && event == "shell://close-requested" && window == "w";
  }
};

TEST(BuiltInEvents, NamesPayloadsAndRoutes) {
  RecordingSink sink;
  commands::BuiltInEvents events(sink);
  using Drag = commands::FileDragEvent;
  // The calls run in the same order as the expected rows further down, which are matched by index.
  // A call added here needs its row at the same place.
  events.window_created("w");
  events.webview_created("w");
  events.resized("w", 2560, 1600);
  events.moved("w", -10, 20);
  events.focused("w");
  events.blurred("w");
  events.scale_changed("w", 2.0, 200, 100);
  events.theme_changed("w", commands::Theme::dark);
  events.file_drag("w", {Drag::Kind::enter, {"/tmp/a b"}, 1.5, 2.0});
  // The path given here must not reach the page: the expected payload for a drag over has a
  // position only.
  events.file_drag("w", {Drag::Kind::over, {"/ignored"}, 3.0, 4.25});
  events.file_drag("w", {Drag::Kind::drop, {"/tmp/a b", "/c"}, 5.0, 6.0});
  // Leaving carries neither paths nor a position, so the payload is null whatever is passed.
  events.file_drag("w", {Drag::Kind::leave, {}, 0, 0});
  events.destroyed("w");

  // Probe listeners: Any, AnyLabel, Window, Webview, WebviewWindow (all "w"), App.
  const std::string all = "111111", window = "101010", any_label = "111110";
  // Members in the order the payloads are documented in: the comparison keeps order.
  const std::vector<std::tuple<std::string, nlohmann::ordered_json, std::string>> expected = {
      {"shell://window-created", {{"label", "w"}}, all},
      {"shell://webview-created", {{"label", "w"}}, all},
      {"shell://resize", {{"width", 2560}, {"height", 1600}}, window},
      {"shell://move", {{"x", -10}, {"y", 20}}, window},
      {"shell://focus", nullptr, window},
      {"shell://blur", nullptr, window},
      {"shell://scale-change",
       {{"scaleFactor", 2.0}, {"size", {{"width", 200}, {"height", 100}}}},
       window},
      {"shell://theme-changed", "dark", window},
      {"shell://drag-enter",
       {{"paths", {"/tmp/a b"}}, {"position", {{"x", 1.5}, {"y", 2.0}}}},
       any_label},
      {"shell://drag-over", {{"position", {{"x", 3.0}, {"y", 4.25}}}}, any_label},
      {"shell://drag-drop",
       {{"paths", {"/tmp/a b", "/c"}}, {"position", {{"x", 5.0}, {"y", 6.0}}}},
       any_label},
      {"shell://drag-leave", nullptr, any_label},
      {"shell://destroyed", nullptr, window},
  };
  // Stops the test on a different count, since the loop indexes both lists by the length of the
  // expected one.
  ASSERT_EQ(sink.emitted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [event, payload, reaches] = expected[i];
    EXPECT_EQ(sink.emitted[i].event, event);
    // The comparison treats 2 and 2.0 as equal, so it cannot tell an integer from a fraction; the
    // check after the loop does that for the y of drag-enter, at index 8.
    EXPECT_EQ(sink.emitted[i].payload, payload) << event;
    EXPECT_EQ(sink.emitted[i].reaches, reaches) << event;
  }
  // Position numbers keep their fraction, also when it is zero.
  EXPECT_TRUE(sink.emitted[8].payload["position"]["y"].is_number_float());
}

TEST(BuiltInEvents, CloseRequests) {
  RecordingSink sink;
  commands::BuiltInEvents events(sink);
  // No page listens as the window: every request closes, and the event is still emitted.
  EXPECT_TRUE(events.close_requested("w"));
  ASSERT_EQ(sink.emitted.size(), 1u);
  EXPECT_EQ(sink.emitted[0].event, "shell://close-requested");
  EXPECT_EQ(sink.emitted[0].payload, nullptr);
  EXPECT_EQ(sink.emitted[0].reaches, "101010");

  // The page listens: the first request is held, the second closes.
  sink.window_listener = true;
  // False means the window stays open and the page may decide. The event goes out for held and
  // closing requests alike, which is why the count below is 3: one from before the page listened
  // and two from here.
  EXPECT_FALSE(events.close_requested("w"));
  EXPECT_TRUE(events.close_requested("w"));
  EXPECT_EQ(sink.emitted.size(), 3u);
  // Another window's request is its own.
  EXPECT_TRUE(events.close_requested("x"));

  // A new window under the same label starts over.
  events.destroyed("w");
  // The earlier requests for w are forgotten once the window is destroyed; without that, this
  // first request of the new window would close it at once.
  EXPECT_FALSE(events.close_requested("w"));
  // The listener went away meanwhile: the next request closes.
  sink.window_listener = false;
  EXPECT_TRUE(events.close_requested("w"));
}

}  // namespace
