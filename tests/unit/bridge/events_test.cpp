/*
 * Checks how events find their listeners: which names are valid, how a target is written in JSON,
 * which declared targets a route names, and what script text reaches a web view. The pure
 * functions are compared with exact values. The fixture tests then drive Events against a fake
 * host that records scripts, so a listen or an emit is judged by the scripts it queued and the ids
 * they name. Ids count up from 0 in a new Events, so the order of the listen calls in a test fixes
 * the numbers expected further down.
 */
#include "bridge/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fake_host_port.h"

namespace bridge {
namespace {

using nlohmann::json;
using K = TargetKind;

TEST(EventName, Rule) {
  // Names are raw UTF-8 bytes. The scripts below put a name between single quotes, so a quote, a
  // backslash or a line break in it would end or change that JavaScript literal; those rows must
  // stay false if the rule is ever widened.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"shell://resize", true},
      {"a-b_c:d/e", true},
      {"Größe", true},                     // letters outside ASCII
      {"\xe5\x90\x8d\xe5\x89\x8d", true},  // 名前
      {"\xd9\xa3", true},                  // ARABIC-INDIC DIGIT THREE (Nd)
      {"\xe2\x85\xab", true},              // ROMAN NUMERAL TWELVE (Nl)
      {"\xc2\xbd", true},                  // VULGAR FRACTION ONE HALF (No)
      {"a b", false},
      {"a.b", false},
      {"a'b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"\xe2\x80\xa8", false},      // LINE SEPARATOR
      {"\xf0\x9f\x98\x80", false},  // an emoji is no letter
      {"a\xff", false},             // not UTF-8
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

TEST(EventTarget, JsonFormsAndDecodingErrors) {
  // nlohmann reads a list of pairs that start with a string as an object, so this is
  // {"kind":"Any"} and not an array.
  EXPECT_EQ(target_to_json(EventTarget::any()), json({{"kind", "Any"}}));
  EXPECT_EQ(target_to_json(EventTarget::webview_window("w")),
            json({{"kind", "WebviewWindow"}, {"label", "w"}}));
  EXPECT_EQ(target_from_json(json({{"kind", "AnyLabel"}, {"label", "x"}})).value(),
            EventTarget::any_label("x"));
  // A label given to a kind without one is ignored.
  EXPECT_EQ(target_from_json(json({{"kind", "App"}, {"label", "x"}})).value(), EventTarget::app());

  // The texts are compared whole, so rewording a decoding error breaks this table. Kinds are
  // case-sensitive: "window" is an unknown variant, while "Window" is known and fails later, on
  // its absent label.
  const std::vector<std::pair<json, std::string>> errors = {
      {json("Any"), "invalid type: string \"Any\", expected internally tagged enum EventTarget"},
      {json::object(), "missing field `kind`"},
      {json({{"kind", "window"}}),
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {json({{"kind", "Window"}}), "missing field `label`"},
      {json({{"kind", "Webview"}, {"label", 1}}), "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [value, message] : errors) {
    EXPECT_EQ(target_from_json(value).error(), message) << value;
  }
}

// Every emit_to target kind against every declared kind, with the same label and another
// one; labels compare byte for byte.
TEST(Route, EmitToMatrix) {
  // The order here fixes the columns of the digit strings in the rows; both lists must keep the
  // same order of kinds.
  const std::vector<EventTarget> declared_same = {
      EventTarget::any(),           EventTarget::any_label("main"),
      EventTarget::app(),           EventTarget::window("main"),
      EventTarget::webview("main"), EventTarget::webview_window("main")};
  // Same kinds; the labelled ones differ from "main" only in case.
  const std::vector<EventTarget> declared_other = {
      EventTarget::any(),           EventTarget::any_label("Main"),
      EventTarget::app(),           EventTarget::window("Main"),
      EventTarget::webview("Main"), EventTarget::webview_window("Main")};
  struct Row {
    EventTarget to;
    std::string same;   // per declared kind (Any AnyLabel App Window Webview WebviewWindow)
    std::string other;  // the same with the other label
  };
  // Reading a row: any_label("main") gives 110111, so it names all the declared kinds but App;
  // against "Main" just the unlabelled Any is left, 100000. App carries no label, so its two
  // patterns are equal.
  const std::vector<Row> rows = {
      {EventTarget::any(), "111111", "111111"},
      {EventTarget::any_label("main"), "110111", "100000"},
      {EventTarget::app(), "101000", "101000"},
      {EventTarget::window("main"), "110100", "100000"},
      {EventTarget::webview("main"), "110010", "100000"},
      {EventTarget::webview_window("main"), "110001", "100000"},
  };
  for (const Row& row : rows) {
    const Route route = Route::to(row.to);
    std::string same, other;
    for (const EventTarget& d : declared_same) same += route.names(d) ? '1' : '0';
    for (const EventTarget& d : declared_other) other += route.names(d) ? '1' : '0';
    EXPECT_EQ(same, row.same) << target_to_json(row.to);
    EXPECT_EQ(other, row.other) << target_to_json(row.to);
  }
}

// Window and webview routes follow other rules than Route::to with the same target, so the two
// must not be merged.
TEST(Route, WindowAndWebviewEvents) {
  const std::vector<EventTarget> declared = {
      EventTarget::any(),           EventTarget::any_label("main"),
      EventTarget::app(),           EventTarget::window("main"),
      EventTarget::webview("main"), EventTarget::webview_window("main"),
      EventTarget::window("other")};
  const auto pattern = [&](const Route& route) {
    std::string out;
    for (const EventTarget& d : declared) out += route.names(d) ? '1' : '0';
    return out;
  };
  EXPECT_EQ(pattern(Route::all()), "1111111");
  // Names Any, Window "main" and WebviewWindow "main". Route::to(window("main")) in the matrix
  // differs: it names AnyLabel and leaves WebviewWindow out.
  EXPECT_EQ(pattern(Route::window("main")), "1001010");
  EXPECT_EQ(pattern(Route::webview("main")), "1000110");
}

TEST(EventScripts, Texts) {
  // The target goes in as ready JSON text and the ids as bare numbers; just the event name is
  // quoted. The property is configurable because JavaScript refuses to delete one that is not.
  EXPECT_EQ(listen_script("shell://resize", 3, R"({"kind":"Window","label":"main"})", 42),
            "(function () { if (window['__internal_unstable_listeners_object_id__'] === void 0) "
            "{ Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { "
            "value: Object.create(null) }); } if "
            "(window['__internal_unstable_listeners_object_id__']['shell://resize'] === void 0) "
            "{ Object.defineProperty(window['__internal_unstable_listeners_object_id__'], "
            "'shell://resize', { value: Object.create(null) }); } "
            "Object.defineProperty(window['__internal_unstable_listeners_object_id__']['shell://"
            "resize'], 3, { value: { target: {\"kind\":\"Window\",\"label\":\"main\"}, "
            "handlerId: 42 }, configurable: true }); })()");
  const std::vector<std::uint32_t> ids = {0, 7};
  EXPECT_EQ(emit_script("hello", R"({"a":1})", ids),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'hello', payload: {\"a\":1}}, [0,7]) })()");
  // No ids still gives a complete call with an empty list, and the "fn &&" guard makes the script
  // do nothing in a page that has not defined the function.
  EXPECT_EQ(emit_script("", "null", {}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: '', payload: null}, []) })()");
}

// Members are built in declaration order, and events takes host in its initializer, so host must
// stay first.
struct EventsFixture : ::testing::Test {
  testing::FakeHostPort host;
  Events events{host};

  // The fake host refuses scripts for labels outside this set with "web view not found"; it knows
  // just "main" by default.
  EventsFixture() { host.known_labels = {"main", "second"}; }

  // The ids each web view's emit script named, by label.
  std::map<std::string, std::string> emitted(std::string_view event, const Route& route,
                                             std::string_view payload = "null") {
    // Drops the scripts of earlier listens and emits, so the map holds this emission alone.
    host.scripts.clear();
    EXPECT_TRUE(events.emit_text(event, route, payload).has_value());
    std::map<std::string, std::string> out;
    for (const auto& [label, script] : host.scripts) {
      // Searches from the end because the id list is the last bracketed part of an emit script;
      // the window['...'] lookup and an array payload also contain brackets, but come before it.
      const auto open = script.rfind('[');
      out[label] = script.substr(open, script.rfind(']') - open + 1);
    }
    return out;
  }
};

TEST_F(EventsFixture, ListenRecordsAfterTheScriptIsQueued) {
  EXPECT_EQ(events.listen("main", "e", EventTarget::any(), 10).value(), 0u);
  // The first argument is the web view that holds the listener, the target is what it listens for;
  // here they differ on purpose. The id follows on from the one given to "main", so the counter is
  // shared between web views.
  EXPECT_EQ(events.listen("second", "e", EventTarget::window("main"), 11).value(), 1u);
  ASSERT_EQ(host.scripts.size(), 2u);
  EXPECT_EQ(host.scripts[0].first, "main");
  EXPECT_EQ(host.scripts[0].second, listen_script("e", 0, R"({"kind":"Any"})", 10));
  EXPECT_EQ(host.scripts[1].first, "second");

  // A web view that is gone: the error, nothing recorded, but the id is spent.
  EXPECT_EQ(events.listen("gone", "e", EventTarget::any(), 12).error(), "web view not found");
  // Ids 0 and 1 were recorded and 2 went to the refused call, so this listener gets 3.
  EXPECT_EQ(events.listen("main", "e", EventTarget::any(), 13).value(), 3u);

  EXPECT_EQ(emitted("e", Route::all()),
            (std::map<std::string, std::string>{{"main", "[0,3]"}, {"second", "[1]"}}));
}

TEST_F(EventsFixture, EmitVisitsEveryWebViewWithTheEventEvenWithNoIdNamed) {
  (void)events.listen("main", "e", EventTarget::webview("main"), 1);
  (void)events.listen("second", "e", EventTarget::window("main"), 2);
  (void)events.listen("second", "other", EventTarget::any(), 3);
  // "main" holds a listener for "e", but its Webview target is not named by a window route, so its
  // script carries []. The listener in "second" has id 1 and is named through its target, not
  // through where it lives.
  EXPECT_EQ(emitted("e", Route::window("main")),
            (std::map<std::string, std::string>{{"main", "[]"}, {"second", "[1]"}}));
  // With no listener for the event in a web view, no script is sent there at all, which is not the
  // same as a script with [].
  EXPECT_EQ(emitted("nobody", Route::all()), (std::map<std::string, std::string>{}));

  host.scripts.clear();
  ASSERT_TRUE(events.emit_text("other", Route::all(), R"({"x":[1,2]})").has_value());
  ASSERT_EQ(host.scripts.size(), 1u);
  // The third listen got id 2, and the payload text arrives as it was passed in.
  EXPECT_EQ(host.scripts[0].second, emit_script("other", R"({"x":[1,2]})", std::vector{2u}));
}

TEST_F(EventsFixture, UnlistenRemovesFromEveryWebViewAndDropsEmptyEvents) {
  (void)events.listen("main", "e", EventTarget::any(), 1);    // id 0
  (void)events.listen("second", "e", EventTarget::any(), 2);  // id 1
  (void)events.listen("second", "e", EventTarget::any(), 3);  // id 2
  // No web view is given: the listener in "second" is found by event name and id alone.
  events.unlisten("e", 1);
  events.unlisten("e", 99);     // never issued
  // Id 0 exists, but under "e". Both name and id must match, so the listener in "main" survives,
  // as the next check shows.
  events.unlisten("other", 0);  // another event's name
  EXPECT_EQ(emitted("e", Route::all()),
            (std::map<std::string, std::string>{{"main", "[0]"}, {"second", "[2]"}}));
  events.unlisten("e", 2);
  // Id 2 was the last listener in "second", so that web view now gets no script instead of one
  // with [].
  EXPECT_EQ(emitted("e", Route::all()), (std::map<std::string, std::string>{{"main", "[0]"}}));
}

TEST_F(EventsFixture, TheShellsOwnEmitsReachOnlyWebViewsWithTheEvent) {
  (void)events.listen("main", "shell://resize", EventTarget::webview("main"), 1);
  host.scripts.clear();
  // No web view has a listener for this event, so nothing is evaluated.
  events.emit("shell://move", Route::window("main"), json{{"x", 1}, {"y", 2}});
  EXPECT_TRUE(host.scripts.empty());
  // The listener is not named, but the web view has the event: its script still goes.
  events.emit("shell://resize", Route::window("main"), json{{"width", 1}, {"height", 2}});
  ASSERT_EQ(host.scripts.size(), 1u);
  // nlohmann::json keeps object keys sorted, so height comes before width whatever order the
  // caller wrote them in.
  EXPECT_EQ(host.scripts[0].second, emit_script("shell://resize", R"({"height":2,"width":1})", {}));
}

TEST_F(EventsFixture, AFailedEvaluationEndsTheEmission) {
  (void)events.listen("main", "e", EventTarget::any(), 1);
  (void)events.listen("second", "e", EventTarget::any(), 2);
  host.known_labels = {};  // both web views gone; the entries stay
  host.scripts.clear();
  // The listeners are still recorded, so the emission does try a web view; the host's refusal
  // comes back to the caller unchanged.
  EXPECT_EQ(events.emit_text("e", Route::all(), "null").error(), "web view not found");
  EXPECT_TRUE(host.scripts.empty());
}

TEST_F(EventsFixture, CloseListenersCountOnlyAsTheWindow) {
  (void)events.listen("main", "shell://close-requested", EventTarget::any(), 1);
  (void)events.listen("main", "shell://close-requested", EventTarget::webview("main"), 2);
  (void)events.listen("main", "other", EventTarget::window("main"), 3);
  // Stricter than routing: Route::window("main") names an Any listener, yet neither it nor the
  // Webview one counts here, and the Window listener belongs to another event.
  EXPECT_FALSE(events.window_listens("shell://close-requested", "main"));
  (void)events.listen("second", "shell://close-requested", EventTarget::webview_window("main"), 4);
  // The counted listener lives in "second"; what matters is the label in its target.
  EXPECT_TRUE(events.window_listens("shell://close-requested", "main"));
  // Labels must match whole, a prefix is not enough.
  EXPECT_FALSE(events.window_listens("shell://close-requested", "mai"));
  events.unlisten("shell://close-requested", 2);  // id 2 listens to another event
  EXPECT_TRUE(events.window_listens("shell://close-requested", "main"));
  events.unlisten("shell://close-requested", 3);
  // Id 3 was the one that counted. Ids 0 and 1 are still registered for the event, so having
  // listeners left is not sufficient.
  EXPECT_FALSE(events.window_listens("shell://close-requested", "main"));
}

}  // namespace
}  // namespace bridge
