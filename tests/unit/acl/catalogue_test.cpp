/*
 * Checks the built-in permission catalogue and the expansion of permission names into access table
 * rows. The first half reads the real catalogue and holds its conventions: paired allow and deny
 * permissions, default sets that resolve, and the opener's URL values. The second half expands a
 * small catalogue of its own, so its expectations do not move when real commands are added. There
 * a capability's names are followed through nested sets down to single permissions, which become
 * allow rows, deny rows or global scope values, or end in an error text.
 */
#include "acl/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "acl/access_table.h"

namespace {

using acl::CatalogueEntry;
using acl::Permission;

TEST(Catalogue, EveryCommandHasOneAllowAndOneDenyPermission) {
  for (const CatalogueEntry& entry : acl::catalogue()) {
    SCOPED_TRACE(entry.key);
    // Started anew for each entry, since two groups may declare a command of the same name.
    std::set<std::string> seen;
    for (std::string_view command : acl::declared_commands(entry.key)) {
      EXPECT_TRUE(seen.insert(std::string(command)).second) << "duplicate command " << command;
      const Permission* allow = entry.find_permission(acl::allow_permission_name(command));
      const Permission* deny = entry.find_permission(acl::deny_permission_name(command));
      // Both checks are fatal because the pointers are dereferenced below.
      ASSERT_NE(allow, nullptr) << command;
      ASSERT_NE(deny, nullptr) << command;
      EXPECT_EQ(allow->allowed_commands, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(allow->denied_commands.empty());
      EXPECT_EQ(deny->denied_commands, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(deny->allowed_commands.empty());
      // Command permissions carry no scope values; those sit in separate permissions that name no
      // commands.
      EXPECT_FALSE(allow->scope_allow || allow->scope_deny || deny->scope_allow ||
                   deny->scope_deny);
    }
  }
}

// Only the permission name is changed: "set_as_app_menu" becomes "allow-set-as-app-menu", while
// the command inside the permission keeps its underscores.
TEST(Catalogue, PermissionNamesWriteUnderscoresAsDashes) {
  EXPECT_EQ(acl::allow_permission_name("set_as_app_menu"), "allow-set-as-app-menu");
  EXPECT_EQ(acl::deny_permission_name("set_as_app_menu"), "deny-set-as-app-menu");
  EXPECT_EQ(acl::allow_permission_name("shell_version"), "allow-shell-version");
  EXPECT_EQ(acl::allow_permission_name("new"), "allow-new");
}

TEST(Catalogue, DefaultSetsInStoredOrder) {
  const CatalogueEntry* core = acl::find_catalogue_entry("core");
  ASSERT_NE(core, nullptr);
  // The default set is read as sets[0], here and below, so it has to stay first in its entry. Its
  // members are compared in order.
  EXPECT_EQ(core->sets[0].members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  const CatalogueEntry* app = acl::find_catalogue_entry("core:app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(
      app->sets[0].members,
      (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
  const CatalogueEntry* opener = acl::find_catalogue_entry("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->sets[0].members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
}

// Every bare member of a default set must name a permission of its own entry; a typo would
// otherwise only surface as a start-up failure.
TEST(Catalogue, DefaultSetMembersResolve) {
  for (const CatalogueEntry& entry : acl::catalogue()) {
    for (const std::string& member : entry.sets[0].members) {
      SCOPED_TRACE(entry.key + " / " + member);
      // Splits at the last colon, because entry keys contain colons themselves:
      // "core:path:default" gives entry "core:path" and set "default". A name without a colon
      // belongs to the entry at hand.
      if (auto colon = member.rfind(':'); colon != std::string::npos) {
        const CatalogueEntry* other = acl::find_catalogue_entry(member.substr(0, colon));
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other->find_set(member.substr(colon + 1)), nullptr);
      } else {
        const Permission* p = entry.find_permission(member);
        ASSERT_NE(p, nullptr);
        // A default set may grant but not deny, so a "deny-" member fails here even though it
        // would resolve.
        EXPECT_TRUE(member.starts_with("allow-"));
      }
    }
  }
}

TEST(Catalogue, OpenerDefaultUrlsCarryFourScopeValues) {
  const CatalogueEntry* opener = acl::find_catalogue_entry("opener");
  ASSERT_NE(opener, nullptr);
  const Permission* urls = opener->find_permission("allow-default-urls");
  ASSERT_NE(urls, nullptr);
  // With no command to attach to, the values apply to the opener group as a whole and end up in
  // its global scope row.
  EXPECT_TRUE(urls->allowed_commands.empty());
  EXPECT_TRUE(urls->denied_commands.empty());
  ASSERT_TRUE(urls->scope_allow.has_value());
  EXPECT_FALSE(urls->scope_deny.has_value());
  const std::vector<acl::ScopeValue> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // The same four values, in the same order, are expected again in the built-in access table.
  EXPECT_EQ(*urls->scope_allow, expected);
}

// The schemes handed to the default handler are matched exactly: case and look-alikes count.
TEST(Catalogue, ExternalSchemes) {
  // Schemes are given without the colon; "http:" is among the refused ones below.
  for (const char* scheme : {"http", "https", "mailto", "tel"}) {
    EXPECT_TRUE(acl::is_external_scheme(scheme)) << scheme;
  }
  for (const char* scheme : {"file", "ftp", "ssh", "smb", "javascript", "HTTP", "http:", ""}) {
    EXPECT_FALSE(acl::is_external_scheme(scheme)) << scheme;
  }
}

TEST(Catalogue, GroupOfEntryDropsTheCorePrefix) {
  // The prefix includes the colon, so plain "core" is left as it is.
  EXPECT_EQ(acl::group_of_entry("core:window"), "window");
  EXPECT_EQ(acl::group_of_entry("opener"), "opener");
  EXPECT_EQ(acl::group_of_entry("core"), "core");
}

// ---- Expansion over a small catalogue of its own, local callers only, so that no URL
// pattern is involved.

std::vector<CatalogueEntry> fixture_catalogue() {
  // Shortens the fixture. Scope values start out unset and are added afterwards where a permission
  // needs them.
  auto permission = [](std::string id, std::vector<std::string> allowed,
                       std::vector<std::string> denied) {
    return Permission{.identifier = std::move(id),
                      .allowed_commands = std::move(allowed),
                      .denied_commands = std::move(denied),
                      .scope_allow = std::nullopt,
                      .scope_deny = std::nullopt};
  };
  // Names b before a, so a test can tell the order of expansion from the order of keys in the
  // table.
  CatalogueEntry top{.key = "core",
                     .permissions = {},
                     .sets = {{"default", {"core:b:default", "core:a:default"}}}};
  // Mixes two allow permissions and a deny permission in one default set, and lists "allow-z"
  // before "allow-x".
  CatalogueEntry a{
      .key = "core:a",
      .permissions = {permission("allow-x", {"x"}, {}), permission("deny-y", {}, {"y"}),
                      permission("allow-z", {"z"}, {})},
      .sets = {{"default", {"allow-z", "allow-x", "deny-y"}}}};
  CatalogueEntry b{.key = "core:b",
                   .permissions = {permission("allow-x", {"x"}, {})},
                   .sets = {{"default", {"allow-x"}}}};
  // Names no commands, just scope values. Together with the next permission it shows values from
  // two permissions gathered in one row.
  Permission scoped = permission("allow-scoped", {}, {});
  scoped.scope_allow = std::vector<acl::ScopeValue>{{{"url", "one"}}, {{"url", "two"}}};
  scoped.scope_deny = std::vector<acl::ScopeValue>{{{"url", "three"}}};
  Permission more = permission("allow-more", {}, {});
  more.scope_allow = std::vector<acl::ScopeValue>{{{"url", "four"}}};
  // Its key has no "core:" prefix, so it is used unchanged as the group in "plugin:plain|go".
  CatalogueEntry c{.key = "plain",
                   .permissions = {scoped, more, permission("allow-go", {"go"}, {})},
                   .sets = {{"default", {"allow-go", "allow-scoped", "allow-more"}}}};
  // The position matters to the test of self-containing sets, which changes element 1, the
  // "core:a" entry.
  return {top, a, b, c};
}

// With no remote patterns, each granted command gets one entry, for the local context, instead of
// one per calling context.
acl::Capability local_capability(std::vector<std::string> permissions) {
  return acl::Capability{.local = true,
                         .remote_patterns = {},
                         .window_patterns = {"main"},
                         .webview_patterns = {},
                         .permissions = std::move(permissions)};
}

// Returns the keys in the map's own iteration order, which the tests below expect to be sorted.
std::vector<std::string> keys_of(const acl::AccessTable::EntryMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, entries] : map) keys.push_back(key);
  return keys;
}

TEST(Expansion, SetsExpandRecursivelyIntoAllowAndDenyTables) {
  // "core:default" leads to "core:b:default" and on to that entry's "allow-x", giving
  // "plugin:b|x". "core:a:default" gives rows for x and z and a deny row for y.
  auto table = acl::expand_capability(local_capability({"core:default", "plain:default"}),
                                      fixture_catalogue());
  ASSERT_TRUE(table.has_value()) << table.error();
  // Sorted by key, although b was expanded before a and z before x.
  EXPECT_EQ(keys_of(table->allow), (std::vector<std::string>{"plugin:a|x", "plugin:a|z",
                                                             "plugin:b|x", "plugin:plain|go"}));
  // A deny permission inside a granted set goes to the deny table and leaves no allow row.
  EXPECT_EQ(keys_of(table->deny), (std::vector<std::string>{"plugin:a|y"}));
  for (const auto& [key, entries] : table->allow) {
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_TRUE(std::holds_alternative<acl::LocalContext>(entries[0].context));
    ASSERT_EQ(entries[0].window_patterns.size(), 1u);
    EXPECT_EQ(entries[0].window_patterns[0].text(), "main");
    EXPECT_TRUE(entries[0].webview_patterns.empty());
    EXPECT_FALSE(entries[0].scope_ref.has_value());
  }
  // "plain:default" does bring scope values, but from permissions without commands, so they go to
  // the group row and not here.
  EXPECT_TRUE(table->command_scopes.empty());
  EXPECT_FALSE(table->app_command_flag);
}

TEST(Expansion, ScopeOnlyPermissionsFillTheGroupRowInOrder) {
  auto table = acl::expand_capability(local_capability({"plain:default"}), fixture_catalogue());
  ASSERT_TRUE(table.has_value()) << table.error();
  ASSERT_EQ(table->global_scopes.size(), 1u);
  const acl::Scope* row = table->global_scope("plain");
  ASSERT_NE(row, nullptr);
  // Follows the members of the set: "allow-scoped" gives one and two, then "allow-more" adds four.
  EXPECT_EQ(row->allow,
            (std::vector<acl::ScopeValue>{{{"url", "one"}}, {{"url", "two"}}, {{"url", "four"}}}));
  EXPECT_EQ(row->deny, (std::vector<acl::ScopeValue>{{{"url", "three"}}}));
  // A group that brings no scope values gets no row at all, rather than an empty one.
  EXPECT_EQ(table->global_scope("a"), nullptr);
}

TEST(Expansion, ANameGrantedTwiceAddsItsEntriesTwice) {
  auto table = acl::expand_capability(local_capability({"core:a:allow-x", "core:a:allow-x"}),
                                      fixture_catalogue());
  ASSERT_TRUE(table.has_value()) << table.error();
  ASSERT_EQ(table->allow.size(), 1u);
  // Repeated names are not merged, so a caller that matches would get two entries from one key.
  EXPECT_EQ(table->allow.at("plugin:a|x").size(), 2u);
}

TEST(Expansion, UnresolvableNamesFail) {
  struct Case {
    std::vector<std::string> permissions;
    const char* error;
  };
  // The three rows fail at different steps: the part before the last colon names no entry, the
  // entry has no such permission or set, or there is no colon to split at.
  const Case cases[] = {
      {{"nosuch:default"}, "permission nosuch:default names no catalogue entry"},
      {{"core:a:allow-nothing"}, "unknown permission core:a:allow-nothing"},
      {{"default"}, "permission default is not qualified"},
  };
  for (const Case& c : cases) {
    auto table = acl::expand_capability(local_capability(c.permissions), fixture_catalogue());
    ASSERT_FALSE(table.has_value()) << c.error;
    EXPECT_EQ(table.error(), c.error);
  }
}

TEST(Expansion, ASetContainingItselfFails) {
  auto entries = fixture_catalogue();
  // Closes a ring: "core:default" leads to "core:a:default", which now leads back to
  // "core:default". Expansion has to notice this, or it would recurse without end.
  entries[1].sets[0].members.push_back("core:default");
  auto table = acl::expand_capability(local_capability({"core:default"}), entries);
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error(), "permission set core:default contains itself");
}

TEST(Expansion, BadLabelPatternFails) {
  auto capability = local_capability({"plain:default"});
  // The bracket opens a character class that is not closed. The permission name is valid, so the
  // label is the one thing that can fail.
  capability.window_patterns = {"[main"};
  auto table = acl::expand_capability(capability, fixture_catalogue());
  ASSERT_FALSE(table.has_value());
  // Compared up to the colon, because the rest is the pattern compiler's own message.
  EXPECT_TRUE(table.error().starts_with("invalid label pattern [main: ")) << table.error();
}

}  // namespace
