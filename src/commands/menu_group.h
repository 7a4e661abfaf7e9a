// The `menu` command group: native menus built by the page from the menu model, attached to
// windows or to the application, popped up, and clicks sent down the items' channels.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "bridge/channel.h"
#include "bridge/group.h"
#include "bridge/runtime.h"
#include "commands/menu_model.h"
#include "commands/menu_payload.h"
#include "commands/resource_table.h"

namespace commands {

inline constexpr std::string_view kMenuGroupName = "menu";
inline constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";
inline constexpr std::string_view kNotAChild =
    "menu error: This menu item is not a child of this `Menu` or `Submenu`";
inline constexpr std::string_view kMenuInsideItself = "menu error: a menu cannot contain itself";
// What one menu bar or pop-up may realise: GTK's cost grows faster than the number of items
// (with the square of the items side by side in one menu), and every change to a shown menu
// builds it again on the GUI thread, so these keep one build well under a quarter second.
inline constexpr std::size_t kMaxMenuItems = 3000;
inline constexpr std::size_t kMaxMenuLevel = 250;
inline constexpr std::string_view kMenuTooLarge =
    "menu error: a menu bar or pop-up may show at most 3000 items";
inline constexpr std::string_view kMenuTooWide =
    "menu error: one menu of a menu bar or pop-up may hold at most 250 items";
inline constexpr std::string_view kWindowMenuId = "__shell_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__shell_help_menu__";

// Application-wide: item id to the page channel its clicks go down. A later registration under
// the same id replaces the earlier one. A registration lasts as long as its item: once the item
// is gone (out of every menu, its resources closed) its entry goes, and the channel ends.
class MenuChannels {
 public:
  MenuChannels();
  void set(menu::Node& item, bridge::Channel channel);
  // Sends the id as a JSON string down its channel; an id without one is ignored.
  void clicked(const std::string& id);
  // Drops every entry (the process is ending): each channel ends.
  void clear();

  struct Map;

 private:
  std::shared_ptr<Map> map_;
};

// What happens when the user activates an item: a check item's mark toggles, then the id goes
// down its channel. Predefined items' native actions are the realisation's.
void item_activated(menu::Node& node, MenuChannels& channels);

// The native side, called on the GUI thread.
class MenuNative {
 public:
  virtual ~MenuNative() = default;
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

// Whether `menu` may be realised as a bar or a pop-up: kMenuTooLarge or kMenuTooWide when not.
std::expected<void, std::string> check_menu_size(const menu::Node& menu);

struct MenuPorts {
  ResourceScope& resources;
  MenuChannels& channels;
  MenuNative& native;
};

// The ports must outlive the group.
bridge::GroupPtr make_menu_group(const app::Context& context, MenuPorts ports);

}  // namespace commands
