// The page bridge wired into the shell: command groups, the dispatcher, the two transports
// and the page scripts of every web view.
#include "platform/page_bridge.h"

#include <functional>
#include <memory>
#include <vector>

#include "acl/access_check.h"
#include "app/context.h"
#include "bridge/channel.h"
#include "bridge/channel_group.h"
#include "bridge/dispatcher.h"
#include "bridge/group.h"
#include "bridge/invoke_key.h"
#include "bridge/page_scripts.h"
#include "commands/app_group.h"
#include "commands/path_group.h"
#include "platform/gui.h"
#include "platform/ipc_transport.h"

namespace platform {

namespace {

struct BridgeState {
  BridgeHost host;
  bridge::ChannelStore channel_store;
  bridge::Runtime runtime{host, channel_store};
  bridge::GroupTable groups;
  std::unique_ptr<acl::Authority> authority;
  std::unique_ptr<bridge::Dispatcher> dispatcher;
};

// Lives for the process: the engine and worker threads may still reach it while it exits.
BridgeState& state() {
  static BridgeState* s = new BridgeState;
  return *s;
}

using GroupFactory = std::function<std::shared_ptr<bridge::Group>(const app::Context&)>;

// The built-in groups in their registration order. The event, window, webview, resources,
// image and menu groups take their places here as they are built.
std::vector<GroupFactory> built_in_groups() {
  return {
      [](const app::Context& c) {
        return std::shared_ptr<bridge::Group>(commands::make_path_group(c));
      },
      [](const app::Context& c) {
        return std::shared_ptr<bridge::Group>(commands::make_app_group(c));
      },
      [](const app::Context&) {
        return std::shared_ptr<bridge::Group>(std::make_shared<bridge::ChannelGroup>());
      },
  };
}

}  // namespace

void register_opener_group(const bridge::InvokeKey&) {
  // The opener group is first in the list once it exists; it has nothing to set up yet.
}

std::expected<void, std::string> register_command_groups(const app::Context& context,
                                                         const bridge::InvokeKey& key) {
  try {
    Gui::bind_current_thread();
    BridgeState& s = state();
    s.authority = std::make_unique<acl::Authority>(context.shared_access_table());
    for (const auto& make : built_in_groups()) s.groups.add(make(context));
    s.dispatcher = std::make_unique<bridge::Dispatcher>(key, *s.authority, s.groups, s.runtime);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void prepare_web_context(WebKitWebContext* web_context, const app::Context&,
                         const bridge::InvokeKey&) {
  register_ipc_scheme(web_context, *state().dispatcher);
}

void attach_page_bridge(WebKitWebView*, WebKitUserContentManager* content_manager,
                        const app::Context& context, const bridge::InvokeKey& key,
                        std::string_view window_label, std::string_view webview_label) {
  const auto scripts = bridge::page_scripts({.window_label = window_label,
                                             .webview_label = webview_label,
                                             .invoke_key = key.text(),
                                             .pattern = context.settings().pattern});
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
  }
  register_ipc_message_handler(content_manager, webview_label, *state().dispatcher,
                               state().runtime);
}

void shutdown_page_bridge() {}

}  // namespace platform
