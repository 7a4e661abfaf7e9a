// The native side of menus for unit tests: one window, "main"; records what it was asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/menu_group.h"

namespace commands::testing {

// Stands in for the native side by holding the shared menu pointers it is given. A set call stores
// the new menu and returns the one it replaced, null the first time; tests read the fields
// directly.
class FakeMenuPort final : public MenuPort {
 public:
  bool has_window(std::string_view label) override { return label == "main"; }
  menu::NodePtr set_window_menu(std::string_view, menu::NodePtr menu) override {
    return std::exchange(window_menu, std::move(menu));
  }
  menu::NodePtr set_app_menu(menu::NodePtr menu) override {
    return std::exchange(app_menu, std::move(menu));
  }
  void popup(std::string_view label, menu::NodePtr, std::optional<MenuPoint> at) override {
    popups.emplace_back(label);
    last_at = at;
  }

  std::vector<menu::NodePtr> shown_menus() override {
    std::vector<menu::NodePtr> out;
    // Both slots are copied into a temporary list and null ones skipped, so a menu set in both
    // places is listed twice.
    for (const menu::NodePtr& m : {window_menu, app_menu})
      if (m) out.push_back(m);
    return out;
  }

  menu::NodePtr window_menu, app_menu;
  std::vector<std::string> popups;
  std::optional<MenuPoint> last_at;
};

}  // namespace commands::testing
