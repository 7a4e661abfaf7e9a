// The menu group's port: the native menus, realised by platform/gtk_menu_port.h; unit tests
// put a fake behind it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bridge/host_port.h"
#include "commands/menu_model.h"
#include "commands/menu_payload.h"

namespace commands {

// The native side, called on the GUI thread.
class MenuPort {
 public:
  virtual ~MenuPort() = default;
  // Runs the task on the GUI thread: at once when called there, else later, in posting order.
  // The default runs it at once, for ports that need no hand-off.
  virtual void post(bridge::Task task) { task(); }
  virtual bool has_window(std::string_view window_label) = 0;
  // Makes `menu` the window's menu bar; the previous one (null when none).
  virtual menu::NodePtr set_window_menu(std::string_view window_label, menu::NodePtr menu) = 0;
  // Makes `menu` the menu bar of every window without its own; the previous one.
  virtual menu::NodePtr set_app_menu(menu::NodePtr menu) = 0;
  // Shows the menu as a context menu on the window, at `at` or at the pointer.
  virtual void popup(std::string_view window_label, menu::NodePtr menu,
                     std::optional<MenuPoint> at) = 0;
  // The menus shown as bars now (each window's own and the application's).
  virtual std::vector<menu::NodePtr> shown_menus() = 0;
};

}  // namespace commands
