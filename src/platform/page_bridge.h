// The page bridge wired into a web context and its web views. GUI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/registry.h"
#include "platform/shell.h"

namespace platform {

// Called once the web context exists and before any web view is made on it (URI schemes).
void prepare_web_context(WebKitWebContext* web_context, Shell& shell);

// Called after the web view is made and recorded, before its first load: the page scripts,
// the script-message handler, and dropping a page's parked channel messages when its
// document goes away.
void attach_page_bridge(Shell& shell, WebViewRecord& web_view,
                        WebKitUserContentManager* content_manager);

}  // namespace platform
