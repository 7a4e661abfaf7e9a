// The resource tables of the live windows and web views, found through the registry, and the
// application's own table.
#pragma once

#include <string_view>

#include "commands/resource_table.h"
#include "platform/gui.h"
#include "platform/registry.h"

namespace platform {

class ShellResourcePort final : public commands::ResourcePort {
 public:
  ShellResourcePort(Registry& registry, Gui& gui) : registry_(registry), gui_(gui) {}

  // Callable from any thread: the registry is read on the GUI thread.
  commands::ResourceTablePtr web_view_table(std::string_view webview_label) override;
  commands::ResourceTablePtr window_table(std::string_view window_label) override;
  commands::ResourceTablePtr app_table() override { return app_; }

  // The clean-up at exit, on the GUI thread: the application's table, then each window's,
  // then each web view's.
  void empty_all();

 private:
  Registry& registry_;
  Gui& gui_;
  const commands::ResourceTablePtr app_ = std::make_shared<commands::ResourceTable>();
};

}  // namespace platform
