// The engine side of the two page transports: the "ipc" URI scheme and the "ipc"
// script-message handler, both feeding the shell's dispatcher on the GUI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace platform {

class Shell;

// Registers the "ipc" scheme on the web context, marked secure and CORS-enabled.
void register_ipc_scheme(WebKitWebContext* web_context, Shell& shell);

// Registers the "ipc" script-message handler on the web view's content manager for the web
// view labelled `webview_label`.
void register_ipc_message_handler(WebKitUserContentManager* content_manager,
                                  std::string_view webview_label, Shell& shell);

}  // namespace platform
