// Every group's declared command table against the access catalogue: a command the catalogue
// names that no table provides must be listed here with its reason, and a table may name no
// command the catalogue does not know, so a typo or a forgotten command fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "../bridge/fake_host_port.h"
#include "acl/catalogue.h"
#include "app/context.h"
#include "bridge/channel_group.h"
#include "commands/app_group.h"
#include "commands/event_group.h"
#include "commands/image_group.h"
#include "commands/menu_group.h"
#include "commands/opener_group.h"
#include "commands/path_group.h"
#include "commands/resources_group.h"
#include "commands/webview_group.h"
#include "commands/window_group.h"
#include "fake_menu_port.h"
#include "fake_resource_port.h"

namespace {

struct Expectation {
  bridge::GroupPtr group;
  // Catalogue commands this program does not provide, each with the reason.
  std::map<std::string, std::string> not_provided;
};

const app::Context& context() {
  static const app::Context c;
  return c;
}

// A group's catalogue entry, found as the access table finds it: "core:<group>", or the bare
// group name for a group outside the core ("opener").
std::string catalogue_key(std::string_view group) {
  for (const acl::CatalogueEntry& entry : acl::catalogue())
    if (acl::group_of_entry(entry.key) == group) return entry.key;
  return {};
}

// The commands of a catalogue entry outside its default set. The site is granted only the
// default set, and the access check refuses every other command before any group is asked,
// so the window and webview groups have no setters.
std::map<std::string, std::string> outside_default_set(std::string_view key) {
  const acl::CatalogueEntry* entry = acl::find_catalogue_entry(key);
  const acl::PermissionSet* set = entry != nullptr ? entry->find_set("default") : nullptr;
  std::map<std::string, std::string> out;
  if (set == nullptr) return out;
  for (std::string_view c : acl::declared_commands(key)) {
    if (std::ranges::find(set->members, acl::allow_permission_name(c)) == set->members.end())
      out.emplace(c, "not granted to the site; the access check refuses it");
  }
  return out;
}

std::map<std::string, std::string> window_not_provided() {
  auto out = outside_default_set("core:window");
  out.emplace("activity_name", "granted, but activities exist on another platform only");
  out.emplace("scene_identifier", "granted, but scenes exist on another platform only");
  return out;
}

std::map<std::string, std::string> webview_not_provided() {
  auto out = outside_default_set("core:webview");
  out.emplace("internal_toggle_devtools", "granted, but developer tools are off in this program");
  return out;
}

TEST(CommandTables, MatchTheCatalogue) {
  const std::string ungranted = "not granted to the site and nothing on this platform";
  const std::string no_listeners = "application listeners do not exist on this platform";
  commands::testing::FakeResourcePort resources;
  bridge::testing::FakeHostPort host;
  bridge::Events events(host);
  commands::MenuChannels menu_channels;
  commands::testing::FakeMenuPort menus;
  const std::vector<Expectation> groups = {
      {commands::make_app_group(context()),
       {{"app_hide", ungranted},
        {"app_show", ungranted},
        {"default_window_icon", ungranted},
        {"fetch_data_store_identifiers", ungranted},
        {"remove_data_store", ungranted},
        {"set_app_theme", ungranted},
        {"set_dock_visibility", ungranted},
        {"register_listener", no_listeners},
        {"remove_listener", no_listeners}}},
      {commands::make_path_group(context()), {}},
      {commands::make_event_group(events), {}},
      // Their commands never run here, so they need no port.
      {commands::make_window_group(nullptr), window_not_provided()},
      {commands::make_webview_group(nullptr), webview_not_provided()},
      // Its commands never run here, so it needs no ports.
      {commands::make_opener_group(context(), {}), {}},
      {commands::make_resources_group(resources), {}},
      {commands::make_image_group(resources), {}},
      {commands::make_menu_group(context(), {resources, menu_channels, menus}), {}},
  };
  for (const auto& [group, not_provided] : groups) {
    SCOPED_TRACE(std::string(group->name()));
    const std::string key = catalogue_key(group->name());
    std::set<std::string> catalogue;
    for (std::string_view c : acl::declared_commands(key)) catalogue.emplace(c);
    ASSERT_FALSE(catalogue.empty());

    std::set<std::string> provided;
    for (const bridge::Command& c : group->commands()) {
      EXPECT_TRUE(provided.emplace(c.name).second) << "declared twice: " << c.name;
      EXPECT_TRUE(catalogue.contains(std::string(c.name))) << "not in the catalogue: " << c.name;
      EXPECT_FALSE(not_provided.contains(std::string(c.name))) << "listed as missing: " << c.name;
      EXPECT_TRUE(c.routine) << c.name;
    }
    for (const std::string& c : catalogue) {
      EXPECT_TRUE(provided.contains(c) || not_provided.contains(c)) << "not provided: " << c;
    }
    for (const auto& [c, reason] : not_provided) {
      EXPECT_TRUE(catalogue.contains(c)) << "listed but not in the catalogue: " << c;
    }
  }
}

// The channel group has no catalogue entry: its one command is exempt from the access check.
TEST(CommandTables, ChannelGroupHasOnlyFetch) {
  const auto group = bridge::make_channel_group();
  EXPECT_EQ(group->name(), "__SHELL_CHANNEL__");
  ASSERT_EQ(group->commands().size(), 1u);
  EXPECT_EQ(group->commands()[0].name, "fetch");
  EXPECT_EQ(group->commands()[0].run_on, bridge::RunOn::gui);
}

}  // namespace
