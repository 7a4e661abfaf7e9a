// The engine side of the two page transports: the "ipc" URI scheme and the "ipc"
// script-message handler, both feeding the shell's dispatcher on the GUI thread.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

namespace platform {

class Shell;

// For each of `names` (any case), the value in `headers` or nullptr, read in one pass: the same
// values soup_message_headers_get_one gives (the last copy of a doubled header).
void find_headers_once(SoupMessageHeaders* headers, std::span<const std::string_view> names,
                       std::span<const char*> values) noexcept;

// Registers the "ipc" scheme on the web context, marked secure and CORS-enabled.
void register_ipc_scheme(WebKitWebContext* web_context, Shell& shell);

// Registers the "ipc" script-message handler on the web view's content manager for the web
// view labelled `webview_label`.
void register_ipc_message_handler(WebKitUserContentManager* content_manager,
                                  std::string_view webview_label, Shell& shell);

}  // namespace platform
