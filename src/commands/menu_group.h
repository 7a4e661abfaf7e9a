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
#include "commands/menu_port.h"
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

// Whether `menu` may be realised as a bar or a pop-up: kMenuTooLarge or kMenuTooWide when not.
std::expected<void, std::string> check_menu_size(const menu::Node& menu);

struct MenuPorts {
  ResourcePort& resources;
  MenuChannels& channels;
  MenuPort& native;
};

// The ports must outlive the group.
bridge::GroupPtr make_menu_group(const app::Context& context, MenuPorts ports);

}  // namespace commands
