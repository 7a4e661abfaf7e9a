/*
 * Hooks the shell's bridge into WebKit: the URI scheme once per web context, the scripts, message
 * handler and load signal once per web view. The load callback goes from the web view's object
 * through its registry record to the label that the channel store drops by.
 */
#include "platform/page_bridge.h"

#include "platform/ipc_transport.h"

namespace platform {

namespace {

// A committed load replaces the document: nothing it parked can be fetched any more.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* shell = static_cast<Shell*>(data);
  // An exception must not unwind into the C signal code that calls this.
  try {
    if (WebViewRecord* record = shell->registry().find_web_view(web_view)) {
      shell->channel_store().drop_web_view(record->label);
    }
  } catch (...) {
  }
}

}  // namespace

void prepare_web_context(WebKitWebContext* web_context, Shell& shell) {
  register_ipc_scheme(web_context, shell);
}

void attach_page_bridge(Shell& shell, WebViewRecord& web_view,
                        WebKitUserContentManager* content_manager) {
  for (const std::string& source : shell.page_scripts(web_view.window_label, web_view.label)) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
  }
  register_ipc_message_handler(content_manager, web_view.label, shell);
  // The signal holds a bare pointer, so the shell must outlive the web view.
  g_signal_connect(web_view.web_view, "load-changed", G_CALLBACK(on_load_changed), &shell);
}

}  // namespace platform
