// The access table: which command identifiers are admitted for which callers in which
// windows, plus the scope tables that scoped commands read.
//
// It is built once at start-up, on the thread that builds the built-in context, by expanding
// the site capability against the catalogue (catalogue.h). Every URL and label pattern is
// compiled there; a check never compiles anything. After building, the table is read-only;
// the access check (access_check.h) owns it behind its lock.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "acl/catalogue.h"
#include "acl/glob.h"
#include "url/pattern/url_pattern.h"

namespace acl {

// A calling context admitting callers of the shell's own asset address.
struct LocalContext {};

// A calling context admitting remote callers whose URL matches a compiled URL pattern. The
// compiled pattern is shared by every entry built from the same capability pattern.
struct RemoteContext {
  std::string pattern_text;  // the text it was compiled from, e.g. "https://example.com/*"
  std::shared_ptr<const url::pattern::UrlPattern> pattern;
};

using CallingContext = std::variant<LocalContext, RemoteContext>;

struct AccessEntry {
  std::optional<std::uint64_t> scope_ref;  // a row of the command scope table; never set here
  std::vector<Glob> window_patterns;
  std::vector<Glob> webview_patterns;
  CallingContext context;
};

// Allow and deny values of one scope, in table order.
struct Scope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct AccessTable {
  // Keys are command identifiers ("plugin:window|title"), ordered byte-wise.
  using EntryMap = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

  EntryMap allow;
  EntryMap deny;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by command group name
  bool app_command_flag = false;

  // The four lookups, all by exact key; nullopt / nullptr when the key is absent.
  std::optional<std::span<const AccessEntry>> allow_entries(std::string_view identifier) const;
  std::optional<std::span<const AccessEntry>> deny_entries(std::string_view identifier) const;
  const Scope* command_scope(std::uint64_t scope_ref) const;
  const Scope* global_scope(std::string_view group) const;
};

// Who may call which permissions: callers (local and remote URL patterns), windows and web
// views by label glob, and the permissions granted.
struct Capability {
  bool local = false;
  std::vector<std::string> remote_patterns;   // URL pattern texts, in context order
  std::vector<std::string> window_patterns;   // label globs
  std::vector<std::string> webview_patterns;  // label globs
  std::vector<std::string> permissions;       // qualified names ("core:default")
};

// The one capability of this program: local callers; "https://<site host>/*",
// "https://www.<site host>/*", "http://<loopback host>:3000/*"; window "main"; no web-view
// patterns; "core:default" and "opener:default". Hosts come from build_config.h.
Capability site_capability();

// Expands a capability against a catalogue into an access table: permission sets are
// replaced by their members recursively, each allowed (denied) command gets one entry per
// calling context (local first, then the remote patterns in order), and scope values of
// command-less permissions go to their group's global scope row. Fails with a readable
// message when a permission name does not resolve, the sets form a cycle, or a pattern does
// not compile.
std::expected<AccessTable, std::string> expand_capability(
    const Capability& capability, const std::vector<CatalogueEntry>& entries);

// The site capability expanded against the built-in catalogue. Called once at start-up on
// the context-building thread. The built-in patterns always compile with a working pattern
// engine; a failure here is a start-up failure (fatal) and carries the cause.
std::expected<AccessTable, std::string> build_site_access_table();

// The origins ("https://example.com", "http://localhost:3000") of every remote calling
// context of the allow table, in table order without repeats: the documents whose requests
// some entry can admit. Fails when a pattern's protocol, hostname or port is not a plain text,
// since its origins could not be listed.
std::expected<std::vector<std::string>, std::string> admissible_origins(const AccessTable& table);

// A readable, stable text form of a table: every allow key with its entries (context,
// pattern text, window and web-view patterns), the deny keys, the compiled components of each
// distinct remote pattern, the scope tables and the app-command flag. tools/acl-dump prints
// it and docs/access-table.txt holds it for review.
std::string dump_access_table(const AccessTable& table);

}  // namespace acl
