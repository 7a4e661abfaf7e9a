// Placeholders until the page bridge is wired in: every hook does nothing.
#include "platform/page_bridge.h"

namespace platform {

void register_opener_group(const bridge::InvokeKey&) {}

std::expected<void, std::string> register_command_groups(const app::Context&,
                                                        const bridge::InvokeKey&) {
  return {};
}

void prepare_web_context(WebKitWebContext*, const app::Context&, const bridge::InvokeKey&) {}

void attach_page_bridge(WebKitWebView*, WebKitUserContentManager*, const app::Context&,
                        const bridge::InvokeKey&, std::string_view, std::string_view) {}

void shutdown_page_bridge() {}

}  // namespace platform
