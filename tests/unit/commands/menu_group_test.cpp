/*
 * Exercises the menu commands, the menu model beneath them and the channels that carry clicks to
 * the page. A Menus fixture joins the command group to fake resource tables, a fake native port
 * and a fake runtime; tests send commands by name and then look at the replies, at the menus the
 * port holds or at the scripts the host recorded. Commands refer to items by resource id, while
 * clicks find their channel by the item's own id, so several resource ids can stand for one item.
 * The later tests cover item lifetime, menus that would contain themselves and the size limits on
 * shown menus.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../bridge/fake_host_port.h"
#include "app/context.h"
#include "bridge/group.h"
#include "commands/menu_group.h"
#include "commands/menu_model.h"
#include "fake_menu_port.h"
#include "fake_resource_port.h"
#include "run_command.h"

namespace {

using commands::menu::Kind;
using commands::menu::NodePtr;
using nlohmann::json;

// Built on first use and then shared by the tests; being static, it outlives every group made from
// it.
const app::Context& context() {
  static const app::Context c;
  return c;
}

// The order of the members matters: the group is built from the scope, the channels and the native
// port, so they come before it and are destroyed after it. Tests also reach into these members to
// click items and to read what was recorded.
struct Menus {
  bridge::testing::FakeRuntime runtime;
  commands::testing::FakeResourcePort scope;
  commands::MenuChannels channels;
  commands::testing::FakeMenuPort native;
  bridge::GroupPtr group = commands::make_menu_group(context(), {scope, channels, native});

  // {"ok": value} or {"error": text}
  json call(std::string_view command, json body) {
    const bridge::Command* found = group->find(command);
    if (found == nullptr) return {{"unknown", command}};
    bridge::Request request = commands::testing::request_for(*group, command, std::move(body));
    // Channels opened by a handler argument send through this runtime, and its host records the
    // scripts that the click tests compare.
    request.runtime = &runtime.runtime;
    return commands::testing::page_view(commands::testing::run_command(*found, std::move(request)));
  }
  // [rid, id] of a new item, asserting it was made.
  json make(std::string_view kind, json options = json::object(), json extra = json::object()) {
    json body = {{"kind", kind}, {"options", options}};
    // Extra keys such as `handler` go beside `kind` and `options` at the top level of the body,
    // not inside the options.
    body.update(extra);
    json reply = call("new", body);
    EXPECT_TRUE(reply.contains("ok")) << reply;
    // A failed creation still yields a pair, so the test can carry on after the failure is
    // recorded.
    return reply.value("ok", json::array({0, ""}));
  }
  // The texts of a container's children, in order.
  std::vector<std::string> texts(const json& container, std::string_view kind) {
    // Each entry of the reply is [rid, id, kind]. Listing registers the children under fresh
    // resource ids, so the ids used for the `text` calls differ from those the items were made
    // with.
    json items = call("items", {{"rid", container[0]}, {"kind", kind}});
    std::vector<std::string> out;
    for (const json& ref : items.at("ok")) {
      // An error reply has no "ok" key, so `at` throws and the test fails here rather than
      // comparing a wrong text.
      out.push_back(call("text", {{"rid", ref[0]}, {"kind", ref[2]}}).at("ok"));
    }
    return out;
  }
};

json error(const std::string& text) { return {{"error", text}}; }
json ok(json value) { return {{"ok", value}}; }

TEST(MenuModel, AutomaticIdsIncrease) {
  Menus m;
  const json a = m.make("MenuItem", {{"text", "a"}});
  const json b = m.make("MenuItem", {{"text", "b"}});
  // Automatic ids are decimal strings and are compared as numbers, since as text "10" would sort
  // before "9".
  EXPECT_LT(std::stoull(a[1].get<std::string>()), std::stoull(b[1].get<std::string>()));
  EXPECT_EQ(m.make("MenuItem", {{"id", "given"}})[1], "given");
}

TEST(MenuModel, AcceleratorsParseOrAreNone) {
  using commands::menu::Accelerator;
  using commands::menu::kAlt;
  using commands::menu::kControl;
  using commands::menu::kShift;
  using commands::menu::kSuper;
  // Modifiers come first and exactly one key ends the text. Letters are put in upper case, ArrowUp
  // is shortened to Up, and both Plus and a bare + name the plus key. A modifier after the key, a
  // second key, an unknown modifier, F0 and F25 all give no accelerator.
  const std::vector<std::pair<std::string, std::optional<Accelerator>>> cases = {
      {"Shift + Alt + K", Accelerator{kShift | kAlt, "K"}},
      {"ctrl+s", Accelerator{kControl, "S"}},
      {"CmdOrCtrl+Shift+F5", Accelerator{kControl | kShift, "F5"}},
      {"Super+Enter", Accelerator{kSuper, "Enter"}},
      {"Alt+ArrowUp", Accelerator{kAlt, "Up"}},
      {"Ctrl+Plus", Accelerator{kControl, "+"}},
      {"Ctrl++", Accelerator{kControl, "+"}},
      {"Q", Accelerator{0, "Q"}},
      {"Ctrl+,", Accelerator{kControl, ","}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"K+Shift", std::nullopt},
      {"Ctrl+K+L", std::nullopt},
      {"Hyper+K", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"nonsense", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(commands::menu::parse_accelerator(text), expected) << text;
  }
}

TEST(MenuModel, MnemonicsBecomeToolkitLabels) {
  // An underscore marks the mnemonic in the result, so one in the source text is doubled. Pairs of
  // ampersands are taken from the left: in "&&&File" the first two become a plain & and the third
  // marks the F, giving "&_File". A letter outside ASCII, as in "&Über", counts as a letter.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&File", "_File"},
      {"Save &As", "Save _As"},
      {"Fish && Chips", "Fish & Chips"},
      {"snake_case", "snake__case"},
      {"plain", "plain"},
      // Only an ampersand before a letter marks the mnemonic; any other is drawn as written.
      {"Save & Exit", "Save & Exit"},
      {"end&", "end&"},
      {"&1 Recent", "&1 Recent"},
      {"&&&File", "&_File"},
      {"a&&b", "a&b"},
      {"&Über", "_Über"},
      {"&-&.", "&-&."},
  };
  for (const auto& [text, label] : cases) {
    EXPECT_EQ(commands::menu::mnemonic_label(text), label) << text;
  }
}

TEST(MenuGroup, ItemPayloadsAreMatchedInOrder) {
  Menus m;
  const json check = m.make("Check", {{"text", "c"}, {"checked", true}});
  const json menu = m.make("Menu");
  // The order of the forms decides the kind. The last payload has a `checked` key like a check
  // item, but its value is no boolean, so that form does not fit and the plain item takes it.
  const json items = json::array({
      json::array({check[0], "Check"}),                                  // an existing item
      {{"item", "Copy"}, {"text", "ignored?"}},                          // predefined, own text
      {{"item", {{"About", nullptr}}}},                                  // predefined About
      {{"text", "checked"}, {"checked", false}},                         // check
      {{"text", "icon"}, {"icon", "Folder"}},                            // icon (native name)
      {{"text", "sub"}, {"items", json::array({{{"text", "inner"}}})}},  // submenu
      {{"text", "plain"}, {"checked", "not a boolean"}},                 // falls through to plain
  });
  ASSERT_EQ(m.call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", items}}), ok(nullptr));
  json refs = m.call("items", {{"rid", menu[0]}, {"kind", "Menu"}}).at("ok");
  std::vector<std::string> kinds;
  for (const json& r : refs) kinds.push_back(r[2]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Check", "Predefined", "Predefined", "Check", "Icon",
                                             "Submenu", "MenuItem"}));
  // The existing item comes back under a fresh id; the predefined About has its label.
  EXPECT_NE(refs[0][0], check[0]);
  // The item's own id is unchanged, because the new resource id is one more entry for the same
  // item.
  EXPECT_EQ(refs[0][1], check[1]);
  EXPECT_EQ(m.texts(menu, "Menu"), (std::vector<std::string>{"c", "ignored?", "&About", "checked",
                                                             "icon", "sub", "plain"}));

  const std::string no_form =
      "invalid args `items` for command `append`: data did not match any form of a menu item "
      "payload";
  // The no_form cases fail while the arguments are decoded; the others decode and fail when the
  // item is looked up or built. 4000000000 fits in a u32, so it gets as far as the lookup, while a
  // handler whose channel is not a number does not decode.
  const std::vector<std::pair<json, json>> failures = {
      {json::array({json::object()}), error(no_form)},
      {json::array({{{"item", "Nope"}}}), error(no_form)},
      {json::array({json::array({1, "Window"})}), error(no_form)},
      {json::array({{{"text", "x"}, {"handler", "__CHANNEL__:x"}}}), error(no_form)},
      {json::array({{{"text", 5}}}), error(no_form)},
      {json::array({json::array({4000000000u, "Check"})}),
       error("The resource id 4000000000 is invalid.")},
      // An existing item looked up as another kind is missing.
      {json::array({json::array({check[0], "MenuItem"})}),
       error("The resource id " + check[0].dump() + " is invalid.")},
      {json::array({{{"text", "x"}, {"icon", "/a.png"}}}),
       error("expected RGBA image data, found a file path")},
      {json::array({{{"text", "x"}, {"icon", json::array({1, 2})}}}),
       error("expected RGBA image data, found raw bytes")},
      {json::array({{{"text", "x"}, {"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}}),
       error("an icon of 1x1 pixels needs 4 bytes of RGBA data, the image has 3")},
  };
  for (const auto& [payload, expected] : failures) {
    EXPECT_EQ(m.call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", payload}}), expected)
        << payload;
  }
  // A failure partway keeps the items added before it.
  const json partial = json::array({{{"text", "kept"}}, json::array({4000000000u, "Check"})});
  EXPECT_TRUE(
      m.call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", partial}}).contains("error"));
  EXPECT_EQ(m.texts(menu, "Menu").back(), "kept");
}

TEST(MenuGroup, PrependInsertAndRemoveKeepTheOrder) {
  Menus m;
  const json menu = m.make("Menu", {{"items", json::array({{{"text", "C"}}})}});
  const json two = json::array({{{"text", "A"}}, {{"text", "B"}}});
  ASSERT_EQ(m.call("prepend", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", two}}), ok(nullptr));
  // Items are put at the front one after another, so A goes in first and B lands before it: B, A,
  // C.
  EXPECT_EQ(m.texts(menu, "Menu"), (std::vector<std::string>{"B", "A", "C"}));

  const json sub = m.make(
      "Submenu", {{"text", "s"}, {"items", json::array({{{"text", "x"}}, {{"text", "y"}}})}});
  ASSERT_EQ(
      m.call("insert", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", two}, {"position", 0}}),
      ok(nullptr));
  // Unlike prepend, insert moves on by one for each item, so the list keeps its order from the
  // given position.
  EXPECT_EQ(m.texts(sub, "Submenu"), (std::vector<std::string>{"A", "B", "x", "y"}));
  // With four children, position 5 lies beyond the end and the whole call is refused.
  EXPECT_TRUE(
      m.call("insert", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", two}, {"position", 5}})
          .contains("error"));
  EXPECT_EQ(m.texts(sub, "Submenu").size(), 4u) << "nothing inserted past the end";

  // Position 4 is one past the last of four children. Removing there is no error; the reply is
  // null.
  EXPECT_EQ(m.call("remove_at", {{"rid", sub[0]}, {"kind", "Submenu"}, {"position", 4}}),
            ok(nullptr));
  json removed =
      m.call("remove_at", {{"rid", sub[0]}, {"kind", "Submenu"}, {"position", 0}}).at("ok");
  EXPECT_EQ(removed[2], "MenuItem");
  EXPECT_EQ(m.texts(sub, "Submenu"), (std::vector<std::string>{"B", "x", "y"}));
  // The removed item is no child any more.
  EXPECT_EQ(m.call("remove", {{"rid", sub[0]},
                              {"kind", "Submenu"},
                              {"item", json::array({removed[0], "MenuItem"})}}),
            error("menu error: This menu item is not a child of this `Menu` or `Submenu`"));
  // The children are now B, x and y, so index 2 is y and [1] is its own id. `get` finds the child
  // by that id and replies with a reference to it.
  json y = m.call("get",
                  {{"rid", sub[0]},
                   {"kind", "Submenu"},
                   {"id", m.call("items", {{"rid", sub[0]}, {"kind", "Submenu"}}).at("ok")[2][1]}})
               .at("ok");
  // A `get` that finds nothing replies null, as the last check of this test shows, and indexing
  // that below would be an error of the test itself.
  ASSERT_TRUE(y.is_array());
  EXPECT_EQ(
      m.call("remove",
             {{"rid", sub[0]}, {"kind", "Submenu"}, {"item", json::array({y[0], "MenuItem"})}}),
      ok(nullptr));
  EXPECT_EQ(m.texts(sub, "Submenu"), (std::vector<std::string>{"B", "x"}));
  EXPECT_EQ(m.call("get", {{"rid", sub[0]}, {"kind", "Submenu"}, {"id", "nope"}}), ok(nullptr));
}

TEST(MenuGroup, EachCommandTakesItsKinds) {
  Menus m;
  const json plain = m.make("MenuItem", {{"text", "p"}});
  const json menu = m.make("Menu");
  const json predefined = m.make("Predefined", {{"item", "Quit"}});
  const std::string unexpected = "unexpected menu item kind";
  // Two different refusals are kept apart. A kind the command does not serve gives the
  // "unexpected" text; a kind it does serve, but which the item is not, gives the invalid id text,
  // as when `text` is asked for a plain item as a Check. `is_checked` and `set_as_app_menu` take
  // no kind because they look for a check item and a menu, so a plain item's id is invalid to
  // them.
  const std::vector<std::tuple<std::string, json, json>> cases = {
      {"text", {{"rid", menu[0]}, {"kind", "Menu"}}, error(unexpected)},
      {"text", {{"rid", predefined[0]}, {"kind", "Predefined"}}, ok("&Quit")},
      {"is_enabled", {{"rid", predefined[0]}, {"kind", "Predefined"}}, error(unexpected)},
      {"set_accelerator",
       {{"rid", menu[0]}, {"kind", "Menu"}, {"accelerator", "K"}},
       error(unexpected)},
      {"set_icon", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"icon", nullptr}}, error(unexpected)},
      {"append",
       {{"rid", plain[0]}, {"kind", "MenuItem"}, {"items", json::array()}},
       error(unexpected)},
      {"items", {{"rid", plain[0]}, {"kind", "MenuItem"}}, error(unexpected)},
      // The kind is checked before the id is looked up.
      {"items", {{"rid", plain[0]}, {"kind", "Check"}}, error(unexpected)},
      {"text",
       {{"rid", plain[0]}, {"kind", "Check"}},
       error("The resource id " + plain[0].dump() + " is invalid.")},
      {"is_checked",
       {{"rid", plain[0]}},
       error("The resource id " + plain[0].dump() + " is invalid.")},
      {"text",
       {{"rid", plain[0]}, {"kind", "Window"}},
       error("invalid args `kind` for command `text`: unknown variant `Window`, expected one of "
             "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`")},
      {"set_as_app_menu",
       {{"rid", plain[0]}},
       error("The resource id " + plain[0].dump() + " is invalid.")},
      // No effect here, but their argument is still read.
      {"set_as_windows_menu_for_nsapp", json::object(),
       error("invalid args `rid` for command `set_as_windows_menu_for_nsapp`: command "
             "set_as_windows_menu_for_nsapp missing required key rid")},
      {"set_as_help_menu_for_nsapp",
       {{"rid", "1"}},
       error("invalid args `rid` for command `set_as_help_menu_for_nsapp`: invalid type: string "
             "\"1\", expected u32")},
      {"set_as_help_menu_for_nsapp", {{"rid", 1}}, ok(nullptr)},
  };
  for (const auto& [command, body, expected] : cases) {
    EXPECT_EQ(m.call(command, body), expected) << command << " " << body;
  }
  // A predefined item cannot be made without the `item` option that says which one it is.
  EXPECT_TRUE(
      m.call("new", {{"kind", "Predefined"}, {"options", json::object()}}).contains("error"));
}

TEST(MenuGroup, ItemStateRoundTrips) {
  Menus m;
  const json check = m.make("Check", {{"text", "c"}, {"enabled", false}});
  // No `checked` option was given, and the item starts unchecked.
  EXPECT_EQ(m.call("is_checked", {{"rid", check[0]}}), ok(false));
  EXPECT_EQ(m.call("set_checked", {{"rid", check[0]}, {"checked", true}}), ok(nullptr));
  EXPECT_EQ(m.call("is_checked", {{"rid", check[0]}}), ok(true));
  EXPECT_EQ(m.call("is_enabled", {{"rid", check[0]}, {"kind", "Check"}}), ok(false));
  EXPECT_EQ(m.call("set_text", {{"rid", check[0]}, {"kind", "Check"}, {"text", "&New"}}),
            ok(nullptr));
  // The text comes back as it was set, ampersand included; conversion to a toolkit label does not
  // alter what the page reads.
  EXPECT_EQ(m.call("text", {{"rid", check[0]}, {"kind", "Check"}}), ok("&New"));
  // A text that does not parse as an accelerator is accepted by the command with a null reply
  // instead of an error.
  EXPECT_EQ(m.call("set_accelerator",
                   {{"rid", check[0]}, {"kind", "Check"}, {"accelerator", "nonsense"}}),
            ok(nullptr));
  const json icon = m.make(
      "Icon", {{"text", "i"}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}});
  EXPECT_EQ(m.call("set_icon", {{"rid", icon[0]}, {"kind", "Icon"}, {"icon", "Folder"}}),
            ok(nullptr));
  // The item already has an icon, but a new one passes the same size check: 1x1 needs 4 bytes and
  // gets 1.
  EXPECT_EQ(m.call("set_icon", {{"rid", icon[0]},
                                {"kind", "Icon"},
                                {"icon", {{"rgba", {1}}, {"width", 1}, {"height", 1}}}}),
            error("an icon of 1x1 pixels needs 4 bytes of RGBA data, the image has 1"));
  EXPECT_EQ(m.call("set_as_windows_menu_for_nsapp", {{"rid", 1}}), ok(nullptr));
}

TEST(MenuGroup, WindowAndApplicationMenusReturnThePreviousOne) {
  Menus m;
  const json first = m.make("Menu");
  const json second = m.make("Menu");
  // No menu was set before, so there is none to hand back and the reply is null.
  EXPECT_EQ(m.call("set_as_window_menu", {{"rid", first[0]}}), ok(nullptr));
  json previous = m.call("set_as_window_menu", {{"rid", second[0]}}).at("ok");
  EXPECT_EQ(previous[1], first[1]);
  EXPECT_NE(previous[0], first[0]) << "a fresh resource id for the same menu";
  // The fake port knows one window, "main". For another label the command replies null and leaves
  // the native side alone, so the window keeps the second menu.
  EXPECT_EQ(m.call("set_as_window_menu", {{"rid", first[0]}, {"window", "elsewhere"}}),
            ok(nullptr));
  EXPECT_EQ(m.native.window_menu->id(), second[1]);

  EXPECT_EQ(m.call("popup", {{"rid", first[0]}, {"kind", "Menu"}, {"window", "elsewhere"}}),
            ok(nullptr));
  EXPECT_TRUE(m.native.popups.empty());
  EXPECT_EQ(
      m.call("popup",
             {{"rid", first[0]}, {"kind", "Menu"}, {"at", {{"Physical", {{"x", 3}, {"y", 4}}}}}}),
      ok(nullptr));
  // One entry shows two things: the popup for "elsewhere" did not reach the port, and without a
  // `window` argument the caller's own window is used.
  ASSERT_EQ(m.native.popups, std::vector<std::string>{"main"});
  // The key inside `at` selects the alternative of the point, so "Physical" must arrive as a
  // PhysicalPoint. The unknown key "Screen" is refused below.
  ASSERT_TRUE(m.native.last_at &&
              std::holds_alternative<commands::PhysicalPoint>(*m.native.last_at));
  EXPECT_TRUE(
      m.call("popup",
             {{"rid", first[0]}, {"kind", "Menu"}, {"at", {{"Screen", {{"x", 3}, {"y", 4}}}}}})
          .contains("error"));

  // The default menu is made as an ordinary resource and is shown only once it is set, so it can
  // be listed by its resource id like a menu the page built.
  json made = m.call("create_default", json::object()).at("ok");
  EXPECT_EQ(m.call("set_as_app_menu", {{"rid", made[0]}}), ok(nullptr));
  EXPECT_EQ(m.texts(made, "Menu"), (std::vector<std::string>{"Edit", "Window", "Help"}));
  json subs = m.call("items", {{"rid", made[0]}, {"kind", "Menu"}}).at("ok");
  EXPECT_EQ(subs[1][1], "__shell_window_menu__");
  EXPECT_EQ(subs[2][1], "__shell_help_menu__");
  std::vector<std::string> edit = m.texts(subs[0], "Submenu");
  EXPECT_EQ(edit, (std::vector<std::string>{"Undo", "Redo", "", "Cu&t", "&Copy", "&Paste",
                                            "Select &All"}));
  EXPECT_EQ(m.texts(subs[1], "Submenu"),
            (std::vector<std::string>{"&Minimize", "Ma&ximize", "C&lose Window"}));
  // The port holds the menu itself, so its nodes can be read without a command; index 2 is Help.
  // This has to be an ASSERT because the next line indexes the child.
  ASSERT_EQ(m.native.app_menu->children()[2]->children().size(), 1u);
  // A reference into the node, valid while the port's app_menu keeps the tree alive.
  const auto& about = m.native.app_menu->children()[2]->children()[0]->about();
  EXPECT_EQ(about.name, "Lumora");
  EXPECT_EQ(about.version, "0.1.2");
}

TEST(MenuGroup, AClickSendsTheIdDownTheLatestChannelAndTogglesACheck) {
  Menus m;
  // The number after __CHANNEL__: is the page callback that messages go to, here 7.
  const json first =
      m.make("Check", {{"id", "same"}, {"text", "a"}}, {{"handler", "__CHANNEL__:7"}});
  // Channels are kept by item id, so this second "same" takes over from callback 7, which gets its
  // end message at once.
  const json second =
      m.make("MenuItem", {{"id", "same"}, {"text", "b"}}, {{"handler", "__CHANNEL__:8"}});
  m.make("MenuItem", {{"id", "silent"}});
  auto table = m.scope.web_view_table("main");
  // A click starts from the node and not from a command, so the test fetches the check item itself
  // from the table.
  auto check = *table->get_as<commands::menu::Node>(first[0], commands::ResourceKind::check);
  // The click on the first item goes to callback 8, since the channel is found by id and the
  // second item registered last. The check changes from off to on as part of the same call.
  commands::item_activated(*check, m.channels);
  EXPECT_TRUE(check->checked());
  // This node is not the one the page made; it shares the id, for which no handler was given, so
  // nothing is sent.
  auto silent = std::make_shared<commands::menu::Node>(Kind::menu_item, "silent");
  commands::item_activated(*silent, m.channels);
  // The replaced channel has ended; only the latest one hears the click.
  EXPECT_EQ(m.runtime.host.script_texts(),
            (std::vector<std::string>{
                "window.__SHELL_INTERNALS__.runCallback(7, { end: true, index: 0 })",
                "window.__SHELL_INTERNALS__.runCallback(8, { message: \"same\", index: 0 })"}));
}

// An item's channel lasts as long as the item: once it is out of every menu and its table
// entry is closed, the channel's entry goes and its end message reaches the page.
TEST(MenuGroup, AnItemsChannelEndsWhenTheItemIsGone) {
  Menus m;
  const json item =
      m.make("MenuItem", {{"id", "a"}, {"text", "a"}}, {{"handler", "__CHANNEL__:7"}});
  const json menu = m.make("Menu");
  // Item "a" goes in by reference and so has two holders, its table entry and the menu. Item "b"
  // is made by the append itself and is held by the menu alone.
  ASSERT_EQ(m.call("append",
                   {{"rid", menu[0]},
                    {"kind", "Menu"},
                    {"items",
                     json::array({json::array({item[0], "MenuItem"}),
                                  {{"text", "b"}, {"id", "b"}, {"handler", "__CHANNEL__:8"}}})}}),
            ok(nullptr));
  auto table = m.scope.web_view_table("main");
  // A throwaway node with the same id is enough to click an item, because the channel is looked up
  // by id. The probe opened no channel, so its destruction ends none.
  const auto click = [&](const std::string& id) {
    commands::menu::Node probe(Kind::menu_item, id);
    commands::item_activated(probe, m.channels);
  };
  const auto run_callback = [](int callback, const std::string& what) {
    // Builds the script a channel is expected to send. The index counts that channel's own
    // messages from 0, and the end message takes the next number.
    return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(callback) + ", { " + what +
           " })";
  };
  click("a");
  // Closing the table's entry leaves the item in the menu: its channel lives on.
  ASSERT_TRUE(table->close(item[0]));
  click("a");
  EXPECT_EQ(m.runtime.host.script_texts(),
            (std::vector<std::string>{run_callback(7, "message: \"a\", index: 0"),
                                      run_callback(7, "message: \"a\", index: 1")}));
  // Cleared so that the next comparison sees just the scripts sent from here on.
  m.runtime.host.scripts.clear();

  // Out of the menu as well: once the page closes the reference remove_at handed it, the item
  // is gone, its channel ends and a click on its id reaches nobody.
  const json removed = m.call("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 0}});
  ASSERT_EQ(removed.at("ok").at(1), "a");
  // The reference in the remove_at reply still holds the item, so its channel has not ended yet.
  EXPECT_TRUE(m.runtime.host.script_texts().empty());
  ASSERT_TRUE(table->close(removed["ok"][0]));
  // The click on "a" adds no script. Its channel ended at index 2, after messages 0 and 1, while
  // "b" still answers from the menu.
  click("a");
  click("b");
  EXPECT_EQ(m.runtime.host.script_texts(),
            (std::vector<std::string>{run_callback(7, "end: true, index: 2"),
                                      run_callback(8, "message: \"b\", index: 0")}));
  m.runtime.host.scripts.clear();

  // A later registration under the same id replaces the earlier one (whose channel ends
  // then); the earlier item going does not take the later one's entry with it.
  const json earlier =
      m.make("MenuItem", {{"id", "c"}, {"text", "1"}}, {{"handler", "__CHANNEL__:10"}});
  // Replacing the entry for "c" ends callback 10 here, before the earlier item is closed.
  const json later =
      m.make("MenuItem", {{"id", "c"}, {"text", "2"}}, {{"handler", "__CHANNEL__:11"}});
  ASSERT_TRUE(table->close(earlier[0]));
  // The entry must still belong to callback 11. If closing the earlier item removed whatever stood
  // under "c", this click would be lost.
  click("c");
  ASSERT_TRUE(table->close(later[0]));
  // The later item went with its table entry, so this second click finds no channel.
  click("c");
  // The menu goes with its entry, and "b" with it.
  ASSERT_TRUE(table->close(menu[0]));
  // The order follows the steps: 10 ends when replaced, 11 gets one click and ends with its item,
  // and 8 ends when the menu's entry is closed. Its end has index 1 because "b" was clicked once
  // before.
  EXPECT_EQ(
      m.runtime.host.script_texts(),
      (std::vector<std::string>{
          run_callback(10, "end: true, index: 0"), run_callback(11, "message: \"c\", index: 0"),
          run_callback(11, "end: true, index: 1"), run_callback(8, "end: true, index: 1")}));
}

// ---- Menus that contain themselves, and menus too large to realise ----

TEST(MenuGroup, AMenuCannotBePutInsideItself) {
  Menus m;
  const json root = m.make("Menu");
  const json sub = m.make("Submenu", {{"text", "sub"}});
  const json leaf = m.make("MenuItem", {{"text", "leaf"}});
  const json self_error = error(std::string(commands::kMenuInsideItself));
  // Callers may write the items as nested braces. A pair that starts with a number stays a JSON
  // array, while a pair list whose first members are strings becomes an object, which is how
  // references and new items are told apart here.
  auto add = [&](std::string_view command, const json& into, std::string_view kind, json items,
                 json extra = json::object()) {
    json body = {{"rid", into[0]}, {"kind", kind}, {"items", std::move(items)}};
    body.update(extra);
    return m.call(command, body);
  };
  // From here root holds sub, so anything that puts root somewhere below sub would close a loop.
  ASSERT_EQ(add("append", root, "Menu", {{sub[0], "Submenu"}}), ok(nullptr));
  // Directly, through a submenu below, and through a new submenu holding the container.
  EXPECT_EQ(add("append", root, "Menu", {{root[0], "Menu"}}), self_error);
  EXPECT_EQ(add("append", sub, "Submenu", {{sub[0], "Submenu"}}), self_error);
  EXPECT_EQ(add("prepend", sub, "Submenu", {{root[0], "Menu"}}), self_error);
  // The new submenu does not hold sub itself, but it holds root, which does. The check therefore
  // has to look through the whole payload and not just at its top item.
  EXPECT_EQ(add("insert", sub, "Submenu", {{{"text", "new"}, {"items", {{root[0], "Menu"}}}}},
                {{"position", 0}}),
            self_error);
  // The items before the one refused stay, as with any failing payload.
  EXPECT_EQ(add("append", sub, "Submenu", {{leaf[0], "MenuItem"}, {root[0], "Menu"}}), self_error);
  // The leaf is the one child of sub, so the refused attempts before it left nothing behind.
  EXPECT_EQ(m.texts(sub, "Submenu"), std::vector<std::string>{"leaf"});
  EXPECT_EQ(m.texts(root, "Menu"), std::vector<std::string>{"sub"});
  // Sharing without a cycle is fine: the same submenu twice, and in two menus.
  const json other = m.make("Menu");
  // A cycle needs a menu below itself. Sharing one submenu between several places creates none, so
  // the same node may appear more than once.
  EXPECT_EQ(add("append", root, "Menu", {{sub[0], "Submenu"}}), ok(nullptr));
  EXPECT_EQ(add("append", other, "Menu", {{sub[0], "Submenu"}, {sub[0], "Submenu"}}), ok(nullptr));
}

TEST(MenuModel, RealisedItemsCountEveryAppearanceAndStopAtTheLimit) {
  using commands::menu::Node;
  // A chain of submenus, each holding the next one twice: 2 + 4 + ... + 2^depth items.
  auto chain = [](int depth) {
    auto bottom = std::make_shared<Node>(Kind::submenu, "");
    // Each round wraps the previous submenu in a new one that holds it twice, so the node count
    // grows by one while the items double. chain(3) uses 4 nodes for 2 + 4 + 8 = 14 items.
    for (int i = 0; i < depth - 1; ++i) {
      auto up = std::make_shared<Node>(Kind::submenu, "");
      up->append(bottom);
      up->append(bottom);
      bottom = up;
    }
    auto root = std::make_shared<Node>(Kind::menu, "");
    root->append(bottom);
    root->append(bottom);
    return root;
  };
  EXPECT_EQ(commands::menu::realised_items(*chain(1), 100), 2u);
  EXPECT_EQ(commands::menu::realised_items(*chain(3), 100), 2u + 4u + 8u);
  // 2^61 items would be realised; counting stops just past the limit.
  EXPECT_EQ(commands::menu::realised_items(*chain(60), 3000), 3001u);
  auto wide = std::make_shared<Node>(Kind::menu, "");
  auto leaf = std::make_shared<Node>(Kind::menu_item, "");
  // One leaf appended seven times counts as seven items, since each appearance is realised
  // separately.
  for (int i = 0; i < 7; ++i) wide->append(leaf);
  EXPECT_EQ(commands::menu::realised_items(*wide, 100), 7u);
  // Width is measured per container: the lowest depth of chain(5) shows 32 items, but no single
  // submenu holds more than 2.
  EXPECT_EQ(commands::menu::widest_level(*chain(5)), 2u);
  EXPECT_EQ(commands::menu::widest_level(*wide), 7u);
  const auto four = chain(4);
  // A submenu two steps below the root. The checks that follow show that a node contains itself,
  // which is what makes putting a menu straight into itself a loop, and that containment runs
  // downwards only.
  const Node& below = *four->children()[0]->children()[0];
  EXPECT_TRUE(commands::menu::contains(*four, below));
  EXPECT_TRUE(commands::menu::contains(below, below));
  EXPECT_FALSE(commands::menu::contains(below, *four));
}

TEST(MenuGroup, AMenuTooLargeToRealiseIsRefusedAsBarAndPopUp) {
  Menus m;
  // 16 levels of doubling: 131 070 items from 17 nodes.
  json bottom = m.make("Submenu", {{"text", "bottom"}});
  for (int i = 0; i < 15; ++i) {
    const json up = m.make("Submenu", {{"text", "level"}});
    ASSERT_EQ(m.call("append", {{"rid", up[0]},
                                {"kind", "Submenu"},
                                {"items", {{bottom[0], "Submenu"}, {bottom[0], "Submenu"}}}}),
              ok(nullptr));
    // After the loop `bottom` names the topmost submenu, with 15 doubled levels beneath it.
    bottom = up;
  }
  // Making the menu succeeds whatever its size; the limit is applied when it is to be shown.
  const json deep = m.make("Menu", {{"items", {{bottom[0], "Submenu"}, {bottom[0], "Submenu"}}}});
  const json too_large = error(std::string(commands::kMenuTooLarge));
  EXPECT_EQ(m.call("set_as_window_menu", {{"rid", deep[0]}}), too_large);
  EXPECT_EQ(m.call("set_as_app_menu", {{"rid", deep[0]}}), too_large);
  EXPECT_EQ(m.call("popup", {{"rid", deep[0]}, {"kind", "Menu"}}), too_large);
  // The submenu alone still realises 2 + 4 + ... + 2^15 = 65 534 items, so it is refused without
  // the menu around it.
  EXPECT_EQ(m.call("popup", {{"rid", bottom[0]}, {"kind", "Submenu"}}), too_large);
  // The refusals come before the native port is called, so it holds no menu and has recorded no
  // popup.
  EXPECT_EQ(m.native.window_menu, nullptr);
  EXPECT_EQ(m.native.app_menu, nullptr);
  EXPECT_TRUE(m.native.popups.empty());

  // One menu with more items side by side than one level may hold, though few in all.
  json items = json::array();
  // The loop runs up to and including kMaxMenuLevel, which gives one item more than a level may
  // hold.
  for (std::size_t i = 0; i <= commands::kMaxMenuLevel; ++i) items.push_back({{"text", "x"}});
  const json wide = m.make("Menu", {{"items", items}});
  EXPECT_EQ(m.call("set_as_window_menu", {{"rid", wide[0]}}),
            error(std::string(commands::kMenuTooWide)));
  // Dropping one item leaves exactly kMaxMenuLevel, which is still accepted both as a window menu
  // and as a popup.
  items.erase(items.begin());
  const json fits = m.make("Menu", {{"items", items}});
  EXPECT_EQ(m.call("set_as_window_menu", {{"rid", fits[0]}}), ok(nullptr));
  EXPECT_EQ(m.call("popup", {{"rid", fits[0]}, {"kind", "Menu"}}), ok(nullptr));
}

TEST(MenuGroup, AShownMenuThatWouldGrowPastTheBudgetKeepsItsItems) {
  Menus m;
  // Bar -> sub, which holds a submenu of 200 items: 202 realised.
  json items = json::array();
  for (int i = 0; i < 200; ++i) items.push_back({{"text", "x"}});
  const json block = m.make("Submenu", {{"text", "block"}, {"items", items}});
  const json sub = m.make("Submenu", {{"text", "sub"}, {"items", {{block[0], "Submenu"}}}});
  const json bar = m.make("Menu", {{"items", {{sub[0], "Submenu"}}}});
  // The port reports this menu as shown from now on, so a change to a submenu below it is measured
  // against the budget too, not just a change to the bar.
  ASSERT_EQ(m.call("set_as_window_menu", {{"rid", bar[0]}}), ok(nullptr));
  auto blocks = [&](int count) {
    json out = json::array();
    // The same node is referred to each time, yet every appearance costs 201 items: the block and
    // its 200 children.
    for (int i = 0; i < count; ++i) out.push_back({block[0], "Submenu"});
    return out;
  };
  // 13 more appearances of the block fit (1 + 14 * 201 = 2 815 items); one more item and
  // another block would not (3 017).
  EXPECT_EQ(m.call("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", blocks(13)}}),
            ok(nullptr));
  const json more = {{{"text", "kept?"}}, {block[0], "Submenu"}};
  // Unlike other failing payloads, which keep the items before the bad one, this list is refused
  // as a whole. The new item would have fitted alone, at 2 816, but it must not stay when the
  // block after it does not fit.
  EXPECT_EQ(
      m.call("insert", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", more}, {"position", 1}}),
      error(std::string(commands::kMenuTooLarge)));
  // One block from the start and 13 appended make 14, with no "kept?" at position 1.
  EXPECT_EQ(m.texts(sub, "Submenu"), std::vector<std::string>(14, "block"));
  // A menu that is not shown may grow as it likes; it is judged when it is shown.
  const json hidden = m.make("Menu");
  // These 21 appearances come to 21 * 201 = 4 221 items, more than the 3 017 refused above, and
  // are accepted because no shown menu holds this one.
  EXPECT_EQ(m.call("append", {{"rid", hidden[0]}, {"kind", "Menu"}, {"items", blocks(21)}}),
            ok(nullptr));
  // Showing the menu is what brings it under the budget, so the size accepted a moment ago is
  // refused here.
  EXPECT_EQ(m.call("set_as_app_menu", {{"rid", hidden[0]}}),
            error(std::string(commands::kMenuTooLarge)));
}

}  // namespace
