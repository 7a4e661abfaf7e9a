/*
 * Ties the command groups, the access table and the page bridge together into one running shell.
 * The constructor stores both invoke keys and starts the theme lookup, but leaves the bridge
 * without a dispatcher. register_command_groups has to succeed before anyone calls
 * Shell::dispatcher(), which dereferences a pointer that is null until then. The same call fills
 * the list of origins that page_scripts writes out, so scripts asked for earlier would carry an
 * empty text there.
 */
#include "platform/shell.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "bridge/channel_group.h"
#include "bridge/page_scripts.h"
#include "bridge/reply_sink.h"
#include "commands/app_group.h"
#include "commands/event_group.h"
#include "commands/image_group.h"
#include "commands/menu_group.h"
#include "commands/opener_group.h"
#include "commands/path_group.h"
#include "commands/resources_group.h"
#include "commands/webview_group.h"
#include "commands/window_group.h"
#include "platform/gdbus_session_bus_port.h"
#include "platform/gtk_window_port.h"
#include "platform/system_launcher_port.h"

namespace platform {

namespace {

using GroupFactory = std::function<bridge::GroupPtr(const app::Context&)>;

// The built-in groups in their registration order, the opener group first.
std::vector<GroupFactory> built_in_groups(Shell& shell) {
  // Made once and captured by copy in two factories below, so the window and webview groups share
  // one port.
  const auto windows = make_window_port(shell.registry(), shell.gui(), shell.desktop_theme());
  return {
      [](const app::Context& c) {
        return commands::make_opener_group(c,
                                           {platform::system_launcher(), platform::session_bus()});
      },
      [](const app::Context& c) { return commands::make_path_group(c); },
      [&shell](const app::Context&) { return commands::make_event_group(shell.events()); },
      [windows](const app::Context&) { return commands::make_window_group(windows); },
      [windows](const app::Context&) { return commands::make_webview_group(windows); },
      [](const app::Context& c) { return commands::make_app_group(c); },
      [&shell](const app::Context&) { return commands::make_resources_group(shell.resources()); },
      [&shell](const app::Context&) { return commands::make_image_group(shell.resources()); },
      [&shell](const app::Context& c) {
        return commands::make_menu_group(
            c, {shell.resources(), shell.menu_channels(), shell.menu_port()});
      },
      [](const app::Context&) { return bridge::make_channel_group(); },
  };
}

}  // namespace

// The members are built in the order the class declares them, and several take references to
// earlier ones. The theme callback reads registry_ and built_in_events_, so the theme is started
// in the body, when all members exist.
Shell::Shell(const app::Context& context, bridge::InvokeKey key, bridge::InvokeKey untrusted_key)
    : context_(context),
      key_(std::move(key)),
      untrusted_key_(std::move(untrusted_key)),
      authority_(context.shared_access_table()) {
  // At once, so that the desktop has answered, as a rule, before a page asks.
  desktop_theme_.start();
}

std::expected<void, std::string> Shell::register_command_groups() {
  try {
    // Checked before any group is made, so an access table that yields no origin list stops the
    // start-up with groups_ still untouched.
    auto origins = acl::admissible_origins(*context_.shared_access_table());
    if (!origins) return std::unexpected(std::move(origins.error()));
    trusted_origins_ = json_engine::to_json_text(nlohmann::json(*origins));
    for (const auto& make : built_in_groups(*this)) groups_.add(make(context_));
    // Made after the loop, so dispatcher_ is set only when every group has been added. The keys
    // are copied, because page_scripts still needs their text afterwards.
    dispatcher_ = std::make_unique<bridge::Dispatcher>(bridge::InvokeKeys{key_, untrusted_key_},
                                                       authority_, groups_, runtime_);
    return {};
  } catch (const std::exception& e) {
    // An exception from a factory or the dispatcher becomes the error text. Groups added before it
    // stay in groups_, so a second call would add them again.
    return std::unexpected(std::string(e.what()));
  }
}

std::vector<std::string> Shell::page_scripts(std::string_view window_label,
                                             std::string_view webview_label) const {
  // The two keys are the ones the dispatcher was given; scripts and dispatcher must keep using the
  // same pair.
  return bridge::page_scripts({.window_label = window_label,
                               .webview_label = webview_label,
                               .invoke_key = key_.text(),
                               .untrusted_invoke_key = untrusted_key_.text(),
                               .trusted_origins = trusted_origins_,
                               .pattern = context_.settings().pattern});
}

}  // namespace platform
