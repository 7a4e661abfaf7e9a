/*
 * Checks the shape and content of the access table that is expanded from the built-in capability
 * and catalogue. One lazily built table serves most tests, which read its rows, compiled URL
 * patterns, scopes and lookups without changing it. The tests on origins build tables of their
 * own, because they also need capabilities with other remote patterns. A final comparison with a
 * committed text dump pins the exact set of grants, so a changed grant has to be made in both
 * places.
 */
#include "acl/access_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "build_config.h"

namespace {

using url::pattern::Component;

// Built on first use. A failed build is reported once and replaced by an empty table, so the tests
// that expect rows fail as well instead of crashing.
const acl::AccessTable& site_table() {
  static const acl::AccessTable table = [] {
    auto built = acl::build_site_access_table();
    if (!built) {
      ADD_FAILURE() << "site access table did not build: " << built.error();
      return acl::AccessTable{};
    }
    return std::move(*built);
  }();
  return table;
}

const std::string kSite = build_config::kSiteHost;
const std::string kLoopback = build_config::kLoopbackHost;

// Which keys are granted is held by the committed dump (EqualsTheCommittedDump); the rest of
// the table's shape is checked here.
TEST(SiteAccessTable, GrantsOnlyAllowEntries) {
  // A fixed count, to be updated whenever a grant is added or removed.
  EXPECT_EQ(site_table().allow.size(), 94u);
  EXPECT_TRUE(site_table().deny.empty());
  EXPECT_TRUE(site_table().command_scopes.empty());
  EXPECT_FALSE(site_table().app_command_flag);
}

TEST(SiteAccessTable, EveryKeyHasFourEntriesInContextOrder) {
  // Pattern i belongs to entry i + 1, because entry 0 is the local context.
  const std::vector<std::string> patterns = {
      "https://" + kSite + "/*", "https://www." + kSite + "/*", "http://" + kLoopback + ":3000/*"};
  // Starts out null. The first key visited fills in the three addresses, and later keys must show
  // the same ones.
  const url::pattern::UrlPattern* compiled[3] = {};
  // Guards the loop below, which would pass without checking anything if the table were empty.
  ASSERT_EQ(site_table().allow.size(), 94u);
  for (const auto& [key, entries] : site_table().allow) {
    SCOPED_TRACE(key);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<acl::LocalContext>(entries[0].context));
    for (std::size_t i = 0; i < 3; ++i) {
      const auto* remote = std::get_if<acl::RemoteContext>(&entries[i + 1].context);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->pattern_text, patterns[i]);
      ASSERT_NE(remote->pattern, nullptr);
      // One compiled pattern per capability pattern, shared by every key.
      if (compiled[i] == nullptr) compiled[i] = remote->pattern.get();
      EXPECT_EQ(remote->pattern.get(), compiled[i]);
    }
    for (const acl::AccessEntry& entry : entries) {
      ASSERT_EQ(entry.window_patterns.size(), 1u);
      EXPECT_EQ(entry.window_patterns[0].text(), "main");
      EXPECT_TRUE(entry.webview_patterns.empty());
      // None of the entries refers to a command scope, in line with the empty command_scopes
      // table.
      EXPECT_FALSE(entry.scope_ref.has_value());
    }
  }
}

TEST(SiteAccessTable, RemotePatternsCompileToTheirComponents) {
  const auto& entries = site_table().allow.at("plugin:window|title");
  struct Expected {
    std::string hostname;
    std::string protocol;
    std::string port;
  };
  // https entries have an empty port because their patterns name none, while the loopback pattern
  // names 3000.
  const Expected expected[] = {
      {kSite, "https", ""}, {"www." + kSite, "https", ""}, {kLoopback, "http", "3000"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& pattern = *std::get<acl::RemoteContext>(entries[i + 1].context).pattern;
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(pattern.pattern(Component::Protocol), expected[i].protocol);
    // User name, password, search and hash are absent from the pattern text and compile to a
    // wildcard, so they do not restrict the caller. The protocol, host and port are what tell the
    // three patterns apart.
    EXPECT_EQ(pattern.pattern(Component::Username), "*");
    EXPECT_EQ(pattern.pattern(Component::Password), "*");
    EXPECT_EQ(pattern.pattern(Component::Hostname), expected[i].hostname);
    EXPECT_EQ(pattern.pattern(Component::Port), expected[i].port);
    EXPECT_EQ(pattern.pattern(Component::Pathname), "/*");
    EXPECT_EQ(pattern.pattern(Component::Search), "*");
    EXPECT_EQ(pattern.pattern(Component::Hash), "*");
  }
}

// The documents that get the launch's invoke key: exactly the origins the patterns admit.
TEST(SiteAccessTable, AdmissibleOriginsAreTheTrustedOnes) {
  const auto table = acl::build_site_access_table().value();
  const auto origins = acl::admissible_origins(table);
  ASSERT_TRUE(origins) << origins.error();
  const std::string host = build_config::kSiteHost;
  EXPECT_EQ(*origins, (std::vector<std::string>{"https://" + host, "https://www." + host,
                                                std::string("http://") +
                                                    build_config::kLoopbackHost + ":3000"}));

  // A pattern whose origin is not one text cannot be listed, so its documents would not get
  // the key; that is a build error rather than a silent refusal.
  acl::Capability wildcard = acl::site_capability();
  // Just the remote patterns are replaced. Expansion still succeeds with a wildcard host, and it
  // is the listing of origins that fails.
  wildcard.remote_patterns = {"https://*.example.com/*"};
  const auto wide = acl::expand_capability(wildcard, acl::catalogue()).value();
  EXPECT_FALSE(acl::admissible_origins(wide));
  // The same for a wildcard port, which also stands for many origins.
  wildcard.remote_patterns = {"http://localhost:*/*"};
  EXPECT_FALSE(acl::admissible_origins(acl::expand_capability(wildcard, acl::catalogue()).value()));
}

TEST(SiteAccessTable, OpenerIsTheOnlyGlobalScopeRow) {
  ASSERT_EQ(site_table().global_scopes.size(), 1u);
  const acl::Scope* opener = site_table().global_scope("opener");
  ASSERT_NE(opener, nullptr);
  const std::vector<acl::ScopeValue> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // The whole list is compared, so order counts as well as content.
  EXPECT_EQ(opener->allow, expected);
  EXPECT_TRUE(opener->deny.empty());
}

TEST(SiteAccessTable, LookupsAreByExactKey) {
  const acl::AccessTable& table = site_table();
  // Lookups compare the full text, so a trailing space or an inner "core:" is a different key. A
  // key without a row gives an empty optional here, and the scope lookups below give a null
  // pointer.
  EXPECT_TRUE(table.allow_entries("plugin:window|title").has_value());
  EXPECT_FALSE(table.allow_entries("plugin:window|set_title").has_value());
  EXPECT_FALSE(table.allow_entries("plugin:window|title ").has_value());
  EXPECT_FALSE(table.allow_entries("plugin:core:window|title").has_value());
  EXPECT_FALSE(table.deny_entries("plugin:window|title").has_value());
  EXPECT_EQ(table.command_scope(0), nullptr);
  EXPECT_EQ(table.global_scope("window"), nullptr);
  EXPECT_EQ(table.global_scope("__app-acl__"), nullptr);
}

// docs/access-table.txt is the reviewed form of the grants; a change to the catalogue or the
// capability must show up there too.
TEST(SiteAccessTable, EqualsTheCommittedDump) {
  // The dump contains the host names, so a build configured with other hosts could not match it.
  if (kSite != "zoduviredez.com" || kLoopback != "localhost")
    GTEST_SKIP() << "the committed dump is for the default site and loopback hosts";
  // Opened in binary mode, so that line endings are compared as stored. The path starts at the
  // source root, which makes the test independent of the working directory.
  std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/docs/access-table.txt", std::ios::binary);
  ASSERT_TRUE(in) << "docs/access-table.txt is missing";
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(acl::dump_access_table(site_table()), committed.str())
      << "regenerate with: build/tools/acl-dump > docs/access-table.txt";
}

}  // namespace
