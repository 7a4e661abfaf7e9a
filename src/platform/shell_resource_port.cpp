/*
 * Finds a window's or web view's resource table by its label, with the lookup run on the GUI
 * thread and its result handed back to the caller.
 */
#include "platform/shell_resource_port.h"

#include <string>

namespace platform {

commands::ResourceTablePtr ShellResourcePort::web_view_table(std::string_view webview_label) {
  // The label is copied so the closure owns its text.
  return gui_.call([this, label = std::string(webview_label)]() -> commands::ResourceTablePtr {
    WebViewRecord* record = registry_.find_web_view(label);
    // No live record gives null, so callers must check the result.
    return record != nullptr ? record->resources : nullptr;
  });
}

commands::ResourceTablePtr ShellResourcePort::window_table(std::string_view window_label) {
  return gui_.call([this, label = std::string(window_label)]() -> commands::ResourceTablePtr {
    WindowRecord* record = registry_.find_window(label);
    return record != nullptr ? record->resources : nullptr;
  });
}

void ShellResourcePort::empty_all() {
  commands::empty_resource_tables(*app_, registry_.window_resource_tables(),
                                  registry_.web_view_resource_tables());
}

}  // namespace platform
