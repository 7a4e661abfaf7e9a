// Argument decoding of every command group. Input: lines "<group>|<command> <JSON body>", run
// in order against one set of groups (so menus, images and listeners made by one line are
// there for the next), each through the runner the unit tests use, with fakes behind the
// ports. A body that is no JSON text is sent as raw bytes. Oracle: no crash and no sanitizer
// report; every call is answered, an error with a string, a success with a JSON text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "bridge/channel_group.h"
#include "bridge/events.h"
#include "bridge/fake_host_port.h"
#include "commands/app_group.h"
#include "commands/event_group.h"
#include "commands/fake_menu_port.h"
#include "commands/fake_resource_port.h"
#include "commands/image_group.h"
#include "commands/menu_group.h"
#include "commands/opener_group.h"
#include "commands/path_group.h"
#include "commands/resources_group.h"
#include "commands/run_command.h"
#include "commands/webview_group.h"
#include "commands/window_group.h"
#include "fuzz_support.h"

namespace {

using commands::WindowLayerError;
using commands::WindowResult;
using nlohmann::json;

// One window, "main", with one web view, "main", on a display with two monitors; "gone"
// answers as a window the layer fails to read.
class WindowPortStub final : public commands::WindowPort {
 public:
  // "gone" is listed even though each read() of it fails, so a listing can name a window whose
  // details cannot be had.
  std::vector<std::string> window_labels() override { return {"main", "gone"}; }
  std::vector<commands::WebViewRef> web_views() override { return {{"main", "main"}}; }
  WindowResult<commands::WindowGeometry> geometry(std::string_view w) override {
    // The second rectangle encloses the first: x runs from 8 to 812 around 10 to 810, y from 0 to
    // 630 around 20 to 620.
    return read(w, commands::WindowGeometry{{10, 20, 800, 600}, {8, 0, 804, 630}, 1.5});
  }
  WindowResult<commands::WindowFlags> flags(std::string_view w) override {
    commands::WindowFlags f;
    f.visible = f.focused = f.resizable = true;
    return read(w, f);
  }
  WindowResult<std::string> title(std::string_view w) override {
    // Holds a two-byte UTF-8 character, double quotes and a closing script tag. The quotes must be
    // escaped on the way out, or check_reply finds a reply that is no JSON text.
    return read(w, std::string("T\xC3\xADtulo \"</script>\""));
  }
  WindowResult<std::optional<commands::Theme>> window_theme(std::string_view w) override {
    // An empty optional inside a success: the window was read and has no theme, which is not the
    // same as an error.
    return read(w, std::optional<commands::Theme>{});
  }
  WindowResult<commands::Monitors> monitors(std::string_view w) override {
    commands::Monitors m;
    m.all.push_back({"DP-1", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1});
    // A monitor without a name, placed where the first one ends (x = 1920).
    m.all.push_back({std::nullopt, {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 2});
    // Both are indices into `all`, and they differ, so an answer that mixes up the current and the
    // primary monitor gives another result.
    m.current = 0;
    m.primary = 1;
    return read(w, m);
  }
  WindowResult<commands::CursorPosition> cursor_position(std::string_view w) override {
    // A negative fraction and a value far outside both monitors, to take number conversion past
    // ordinary screen coordinates.
    return read(w, commands::CursorPosition{-5.5, 1e9, 2});
  }
  WindowResult<void> set_maximized(std::string_view w, bool) override {
    // There is no value to return, so read() gets a dummy 0 and serves only as the label check;
    // its error is wrapped anew because the result types differ.
    if (auto found = read(w, 0); !found) return std::unexpected(found.error());
    return {};
  }
  WindowResult<commands::WebViewGeometry> web_view_geometry(std::string_view label) override {
    // Does not go through read(), so "gone" is not_found here, not a layer error: it has no web
    // view.
    if (label != "main")
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::not_found, {}});
    return commands::WebViewGeometry{{0, 0, 800, 600}, 1.5};
  }
  // The handler runs before this call returns, so no theme request is left pending.
  void desktop_theme(ThemeHandler then) override { then(commands::Theme::dark); }

 private:
  template <class T>
  WindowResult<T> read(std::string_view label, T value) {
    // Must come before the test for "main": "gone" would otherwise be reported as not_found and
    // the layer error would never occur.
    if (label == "gone") {
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::layer, "window destroyed"});
    }
    if (label != "main")
      return std::unexpected(WindowLayerError{WindowLayerError::Kind::not_found, {}});
    return value;
  }
};

// Launches nothing; fails for targets containing "fail".
class LauncherPortStub final : public commands::LauncherPort {
 public:
  std::expected<void, std::string> open(std::string_view target,
                                        std::optional<std::string_view>) override {
    if (target.find("fail") != std::string_view::npos)
      return std::unexpected("No such file (os error 2)");
    return {};
  }
};

class SessionBusPortStub final : public commands::SessionBusPort {
 public:
  // Answers at once, with a new connection for each call that the receiver shares ownership of.
  void connect(Connected done) override { done(std::make_shared<Connection>()); }

 private:
  class Connection final : public commands::SessionBusConnection {
   public:
    void show_items(const std::vector<std::string>&, std::string_view,
                    commands::BusReply done) override {
      // This call always fails while open_directory always succeeds, so one connection yields both
      // outcomes.
      done(std::unexpected(commands::BusError{"org.freedesktop.DBus.Error.ServiceUnknown", ""}));
    }
    void open_directory(std::string_view, int, commands::BusReply done) override { done({}); }
  };
};

commands::Environment environment() {
  commands::Environment env;
  // Fixed answers in place of the real environment, so an input behaves alike on every machine;
  // any other name counts as unset.
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/user";
    if (name == "XDG_RUNTIME_DIR") return "/run/user/1000";
    return std::nullopt;
  };
  env.account_home = [] { return std::optional<std::string>("/home/user"); };
  env.executable = "/usr/bin/lumora-desktop";
  env.current_dir = [] { return std::expected<std::string, std::string>("/work/cwd"); };
  return env;
}

const app::Context& context() {
  // Built on the first call and kept for the whole process, so unlike Shell it is shared by all
  // inputs and outlives the groups that are given it.
  static const app::Context c;
  return c;
}

// Everything one input runs against, made anew for each input.
struct Shell {
  // Member order matters: members are built top to bottom and destroyed in reverse. `events` needs
  // the host, and `groups` needs everything above it, so it stays last.
  bridge::testing::FakeRuntime runtime;
  bridge::Events events{runtime.host};
  commands::testing::FakeResourcePort resources;
  commands::MenuChannels menu_channels;
  commands::testing::FakeMenuPort menus;
  std::shared_ptr<WindowPortStub> windows = std::make_shared<WindowPortStub>();
  std::vector<bridge::GroupPtr> groups{
      commands::make_app_group(context()),
      commands::make_path_group(context(), environment()),
      commands::make_event_group(events),
      commands::make_window_group(windows),
      commands::make_webview_group(windows),
      commands::make_opener_group(context(), {std::make_shared<LauncherPortStub>(),
                                              std::make_shared<SessionBusPortStub>()}),
      commands::make_resources_group(resources),
      commands::make_image_group(resources),
      commands::make_menu_group(context(), {resources, menu_channels, menus}),
      bridge::make_channel_group(),
  };

  // The pointer belongs to `groups` and is good for as long as the Shell; an unknown name gives
  // null.
  const bridge::Group* group(std::string_view name) const {
    for (const auto& g : groups)
      if (g->name() == name) return g.get();
    return nullptr;
  }
};

void check_reply(const std::optional<bridge::Reply>& reply, std::string_view line) {
  // Has to come first: check() aborts on a missing reply, so the dereference below never sees an
  // empty optional.
  fuzz::check(reply.has_value(), "a call was never answered", line);
  if (const auto* error = std::get_if<bridge::ErrorReply>(&*reply)) {
    fuzz::check(error->value.is_string(), "an error that is not a string", error->value.dump());
    // get_ref needs a string, which the check before it has ensured.
    fuzz::check(!error->value.get_ref<const std::string&>().empty(), "an empty error", line);
  } else if (const auto* ok = std::get_if<bridge::JsonReply>(&*reply)) {
    fuzz::check(json::accept(ok->text), "a success that is no JSON text", ok->text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Shell shell;
  std::string_view rest = fuzz::as_text(data, size);
  // Skipped lines count towards the 32 too, since `continue` still runs the increment.
  for (int calls = 0; !rest.empty() && calls < 32; ++calls) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    // Without a newline the line is all that remained, and emptying `rest` ends the loop.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);

    const std::size_t bar = line.find('|');
    const std::size_t space = line.find(' ');
    // Only the first bar and first space count, so the body may hold either. "g|c {}" has bar 1
    // and space 3, giving command "c" and body "{}"; "a b|c" is skipped because its space comes
    // first.
    if (bar == std::string_view::npos || space == std::string_view::npos || space < bar) continue;
    const bridge::Group* group = shell.group(line.substr(0, bar));
    if (group == nullptr) continue;
    const bridge::Command* command = group->find(line.substr(bar + 1, space - bar - 1));
    if (command == nullptr) continue;

    const std::string_view text = line.substr(space + 1);
    bridge::Body body = bridge::Bytes(text.begin(), text.end());
    // accept() goes first so that parse() cannot throw; an empty body is no JSON text and stays as
    // zero raw bytes.
    if (json::accept(text)) body = json::parse(text);
    bridge::Request request =
        commands::testing::request_for(*group, command->name, std::move(body));
    // Points into `shell`, which outlives the request.
    request.runtime = &shell.runtime.runtime;
    request.caller_url = *url::parse("http://localhost:3000/");
    check_reply(commands::testing::run_command(*command, std::move(request)), line);
    // What the routines handed to the GUI thread (channel sends, event deliveries).
    shell.runtime.host.run_all();
  }
  return 0;
}
