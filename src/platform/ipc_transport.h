// The engine side of the two page transports: the "ipc" URI scheme and the "ipc"
// script-message handler, both feeding the dispatcher on the GUI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/runtime.h"

namespace platform {

// The bridge host over GTK: GUI hand-off, the task pool, and script evaluation in the web
// view that carries a label.
class BridgeHost final : public bridge::Host {
 public:
  void post_gui(bridge::Task task) override;
  void spawn(bridge::Task task) override;
  bool on_gui_thread() const override;
  std::expected<void, std::string> evaluate_script(std::string_view webview_label,
                                                   std::string script) override;
};

// Registers the "ipc" scheme on the web context, marked secure and CORS-enabled. Requests go
// to `dispatcher`, which must outlive the context.
void register_ipc_scheme(WebKitWebContext* web_context, bridge::Dispatcher& dispatcher);

// Registers the "ipc" script-message handler on the web view's content manager for the web
// view labelled `webview_label`.
void register_ipc_message_handler(WebKitUserContentManager* content_manager,
                                  std::string_view webview_label, bridge::Dispatcher& dispatcher,
                                  bridge::Runtime& runtime);

}  // namespace platform
