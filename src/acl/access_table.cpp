/*
 * Turns a capability into an access table and reads that table back as lookups, a text dump and a
 * list of origins. Control runs one way: names are expanded into permissions, URL and label
 * patterns are compiled, and then a map key is filled for each granted command. The first failure
 * at any stage ends the build with its message, so a caller gets a complete table or none. The
 * table copies what it needs from the catalogue, while lookups hand out views and pointers into
 * the table itself.
 */
#include "acl/access_table.h"

#include <algorithm>
#include <utility>

#include "build_config.h"

namespace acl {

// The span looks into the vector held by the map, so it is valid only while the table lives and
// that list is unchanged. An absent key gives nullopt, which differs from a key whose list is
// empty. The map's std::less<> lets find take the string_view without building a std::string.
std::optional<std::span<const AccessEntry>> AccessTable::allow_entries(
    std::string_view identifier) const {
  auto it = allow.find(identifier);
  if (it == allow.end()) return std::nullopt;
  return std::span<const AccessEntry>(it->second);
}

std::optional<std::span<const AccessEntry>> AccessTable::deny_entries(
    std::string_view identifier) const {
  auto it = deny.find(identifier);
  if (it == deny.end()) return std::nullopt;
  return std::span<const AccessEntry>(it->second);
}

// The pointer refers to the map's own row, so callers must not keep it longer than the table. A
// missing row is a null pointer, unlike a row with two empty lists.
const Scope* AccessTable::command_scope(std::uint64_t scope_ref) const {
  auto it = command_scopes.find(scope_ref);
  return it == command_scopes.end() ? nullptr : &it->second;
}

const Scope* AccessTable::global_scope(std::string_view group) const {
  auto it = global_scopes.find(group);
  return it == global_scopes.end() ? nullptr : &it->second;
}

Capability site_capability() {
  // Held as std::string so that operator+ can join the hosts to the literals around them below.
  const std::string site_host = build_config::kSiteHost;
  const std::string loopback_host = build_config::kLoopbackHost;
  return Capability{
      .local = true,
      .remote_patterns =
          {
              "https://" + site_host + "/*",
              "https://www." + site_host + "/*",
              "http://" + loopback_host + ":3000/*",
          },
      .window_patterns = {"main"},
      .webview_patterns = {},
      .permissions = {"core:default", "opener:default"},
  };
}

namespace {

// Both pointers go into the catalogue vector passed to expand_capability, which must stay alive
// and unmodified until the expansion is finished. The entry is kept beside the permission because
// the command group comes from the entry's key.
struct ExpandedPermission {
  const CatalogueEntry* entry;
  const Permission* permission;
};

const CatalogueEntry* find_entry(const std::vector<CatalogueEntry>& entries, std::string_view key) {
  for (const CatalogueEntry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

// Replaces a permission name by the permissions it stands for, in order. A name with a ":"
// is resolved in the entry named before its last ":"; a bare name in `current`.
std::expected<void, std::string> expand_name(const std::vector<CatalogueEntry>& entries,
                                             std::string_view name, const CatalogueEntry* current,
                                             std::vector<std::string>& open_sets,
                                             std::vector<ExpandedPermission>& out) {
  // A member name without a colon belongs to the entry of the set that lists it, so current is the
  // starting choice.
  const CatalogueEntry* entry = current;
  std::string_view identifier = name;
  // The last colon splits the name because entry keys contain colons too: "core:path:default"
  // gives the entry "core:path" and the identifier "default".
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
    entry = find_entry(entries, name.substr(0, colon));
    identifier = name.substr(colon + 1);
    if (entry == nullptr)
      return std::unexpected("permission " + std::string(name) + " names no catalogue entry");
  } else if (entry == nullptr) {
    // Names taken directly from a capability arrive with a null current, so a bare "default" is
    // refused here and entry is never null below.
    return std::unexpected("permission " + std::string(name) + " is not qualified");
  }

  // Sets are tried before permissions, so a set would win if both had the same identifier in one
  // entry.
  if (const PermissionSet* set = entry->find_set(identifier)) {
    std::string qualified = entry->key + ":" + std::string(identifier);
    // open_sets holds just the path from the outermost set down to this one. Meeting a name
    // already on the path means a cycle, which would otherwise recurse without end. A set reached
    // twice by separate paths is no cycle and is expanded both times.
    if (std::find(open_sets.begin(), open_sets.end(), qualified) != open_sets.end())
      return std::unexpected("permission set " + qualified + " contains itself");
    open_sets.push_back(std::move(qualified));
    // Passing entry as current lets "allow-resolve" inside "core:path:default" resolve in
    // "core:path". An error returns without the pop below, which is harmless because the whole
    // expansion is then abandoned.
    for (const std::string& member : set->members)
      if (auto r = expand_name(entries, member, entry, open_sets, out); !r) return r;
    open_sets.pop_back();
    return {};
  }
  if (const Permission* permission = entry->find_permission(identifier)) {
    out.push_back({entry, permission});
    return {};
  }
  return std::unexpected("unknown permission " + entry->key + ":" + std::string(identifier));
}

std::expected<std::vector<Glob>, std::string> compile_globs(const std::vector<std::string>& texts) {
  std::vector<Glob> globs;
  globs.reserve(texts.size());
  for (const std::string& text : texts) {
    auto glob = Glob::compile(text);
    if (!glob) return std::unexpected("invalid label pattern " + text + ": " + glob.error());
    globs.push_back(std::move(*glob));
  }
  return globs;
}

// Indexing creates the key even when contexts is empty, so a command can be present with no
// entries. Repeated calls for one identifier append without removing duplicates. Each entry gets
// its own copy of the globs.
void append_entries(AccessTable::EntryMap& table, const std::string& identifier,
                    const std::vector<CallingContext>& contexts, const std::vector<Glob>& windows,
                    const std::vector<Glob>& webviews) {
  std::vector<AccessEntry>& list = table[identifier];
  for (const CallingContext& context : contexts)
    list.push_back(AccessEntry{.scope_ref = std::nullopt,
                               .window_patterns = windows,
                               .webview_patterns = webviews,
                               .context = context});
}

}  // namespace

// Patterns are compiled before the table is filled, so the loop over the permissions has no
// failure to report. The expanded list points into entries, but the returned table holds its own
// copies, so entries may be destroyed after the call.
std::expected<AccessTable, std::string> expand_capability(
    const Capability& capability, const std::vector<CatalogueEntry>& entries) {
  std::vector<ExpandedPermission> expanded;
  for (const std::string& name : capability.permissions) {
    // Each top-level name starts with an empty path, since cycles can exist only within one name's
    // expansion, while all names add to the same expanded list.
    std::vector<std::string> open_sets;
    if (auto r = expand_name(entries, name, nullptr, open_sets, expanded); !r)
      return std::unexpected(r.error());
  }

  std::vector<CallingContext> contexts;
  if (capability.local) contexts.emplace_back(LocalContext{});
  for (const std::string& text : capability.remote_patterns) {
    auto pattern = url::pattern::compile_access_pattern(text);
    if (!pattern) return std::unexpected("invalid URL pattern " + text + ": " + pattern.error());
    // Copying this context into an entry copies the text and the shared pointer, so one compiled
    // pattern serves all commands.
    contexts.emplace_back(RemoteContext{
        .pattern_text = text,
        .pattern = std::make_shared<const url::pattern::UrlPattern>(std::move(*pattern))});
  }
  auto windows = compile_globs(capability.window_patterns);
  if (!windows) return std::unexpected(windows.error());
  auto webviews = compile_globs(capability.webview_patterns);
  if (!webviews) return std::unexpected(webviews.error());

  AccessTable table;
  for (const auto& [entry, permission] : expanded) {
    const std::string group(group_of_entry(entry->key));
    const bool has_commands =
        !permission->allowed_commands.empty() || !permission->denied_commands.empty();
    // The key joins the group and the command's underscore name, for example
    // "plugin:event|emit_to". With the site capability's four contexts, the built-in default sets
    // give 94 allow keys of four entries each and no deny keys.
    for (const std::string& command : permission->allowed_commands)
      append_entries(table.allow, "plugin:" + group + "|" + command, contexts, *windows, *webviews);
    for (const std::string& command : permission->denied_commands)
      append_entries(table.deny, "plugin:" + group + "|" + command, contexts, *windows, *webviews);
    // Only a permission without commands reaches the group's row. In the built-in catalogue that
    // is "allow-default-urls", whose values go to the row "opener". Several such permissions in
    // one group append to the same row in expansion order.
    if (!has_commands && (permission->scope_allow || permission->scope_deny)) {
      Scope& row = table.global_scopes[group];
      if (permission->scope_allow)
        row.allow.insert(row.allow.end(), permission->scope_allow->begin(),
                         permission->scope_allow->end());
      if (permission->scope_deny)
        row.deny.insert(row.deny.end(), permission->scope_deny->begin(),
                        permission->scope_deny->end());
    }
  }
  table.app_command_flag = false;
  return table;
}

// The temporary catalogue lives until the full return expression has been evaluated, which covers
// the whole expansion and its pointers into the catalogue.
std::expected<AccessTable, std::string> build_site_access_table() {
  // Nothing reads the catalogue once the table is built: 110 kB the process need not keep.
  return expand_capability(site_capability(), build_catalogue());
}

namespace {

// JSON quoting escapes quotes, backslashes and control characters, so a pattern cannot break the
// one-line layout. The library's dump throws on text that is not valid UTF-8.
std::string json_quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

std::string glob_list(const std::vector<Glob>& globs) {
  std::string out = "[";
  for (std::size_t i = 0; i < globs.size(); ++i) {
    if (i) out += ", ";
    out += json_quoted(globs[i].text());
  }
  return out + "]";
}

void dump_entries(std::string& out, const AccessTable::EntryMap& map) {
  for (const auto& [identifier, list] : map) {
    out += "  " + identifier + "\n";
    for (const AccessEntry& entry : list) {
      out += "    ";
      if (const auto* remote = std::get_if<RemoteContext>(&entry.context))
        out += "remote " + json_quoted(remote->pattern_text);
      else
        out += "local";
      out += " windows " + glob_list(entry.window_patterns);
      out += " webviews " + glob_list(entry.webview_patterns);
      if (entry.scope_ref) out += " scope " + std::to_string(*entry.scope_ref);
      out += "\n";
    }
  }
}

void dump_scope(std::string& out, const Scope& scope) {
  for (const ScopeValue& v : scope.allow) out += "    allow " + v.dump() + "\n";
  for (const ScopeValue& v : scope.deny) out += "    deny " + v.dump() + "\n";
}

std::string count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string dump_access_table(const AccessTable& table) {
  using url::pattern::Component;
  // This array fixes the order in which components are printed, so reordering it changes the dump
  // text.
  static constexpr std::pair<Component, std::string_view> kComponents[] = {
      {Component::Protocol, "protocol"}, {Component::Username, "username"},
      {Component::Password, "password"}, {Component::Hostname, "hostname"},
      {Component::Port, "port"},         {Component::Pathname, "pathname"},
      {Component::Search, "search"},     {Component::Hash, "hash"},
  };

  std::string out =
      "# The access table as built at start-up (printed by tools/acl-dump; keep\n"
      "# docs/access-table.txt equal to it).\n";
  // Each distinct remote pattern once, with its compiled components, in first-use order.
  std::vector<const RemoteContext*> patterns;
  // Every granted command repeats the same patterns, so they are compared by source text and
  // listed once. The collected pointers refer to entries inside the table, which is only read
  // here.
  for (const auto* map : {&table.allow, &table.deny})
    for (const auto& [identifier, list] : *map)
      for (const AccessEntry& entry : list)
        if (const auto* remote = std::get_if<RemoteContext>(&entry.context))
          if (std::none_of(patterns.begin(), patterns.end(), [&](const RemoteContext* p) {
                return p->pattern_text == remote->pattern_text;
              }))
            patterns.push_back(remote);
  out += "remote patterns: " + std::to_string(patterns.size()) + "\n";
  for (const RemoteContext* remote : patterns) {
    // Three spaces end this piece because each component adds its own leading space, giving an
    // indent of four.
    out += "  " + json_quoted(remote->pattern_text) + "\n   ";
    // Appended piece by piece: `" " + std::string(name)` inserts at the front, in which g++ 12
    // at -O3 sees an overlapping copy that cannot happen (-Wrestrict).
    for (const auto& [component, name] : kComponents) {
      out += ' ';
      out += name;
      out += ' ';
      out += json_quoted(remote->pattern->pattern(component));
    }
    out += "\n";
  }

  out += "allow table: " + count(table.allow.size(), "key", "keys") + "\n";
  dump_entries(out, table.allow);
  out += "deny table: " + count(table.deny.size(), "key", "keys") + "\n";
  dump_entries(out, table.deny);
  out += "command scope table: " + count(table.command_scopes.size(), "row", "rows") + "\n";
  for (const auto& [ref, scope] : table.command_scopes) {
    out += "  " + std::to_string(ref) + "\n";
    dump_scope(out, scope);
  }
  out += "global scope table: " + count(table.global_scopes.size(), "row", "rows") + "\n";
  for (const auto& [group, scope] : table.global_scopes) {
    out += "  " + group + "\n";
    dump_scope(out, scope);
  }
  out += std::string("app-command flag: ") + (table.app_command_flag ? "true" : "false") + "\n";
  return out;
}

namespace {

// A pattern component that matches one text only: no wildcard, group, modifier or escape.
bool is_plain_text(std::string_view component) {
  // The colon is refused because it starts a named group, so a bracketed IPv6 host such as "[::1]"
  // does not count as plain. Empty text is refused as well, which is why the caller tests for an
  // empty port separately.
  return !component.empty() && component.find_first_of("*:(){}?+\\") == std::string_view::npos;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> admissible_origins(const AccessTable& table) {
  using url::pattern::Component;
  std::vector<std::string> origins;
  for (const auto& [identifier, entries] : table.allow) {
    for (const AccessEntry& entry : entries) {
      const auto* remote = std::get_if<RemoteContext>(&entry.context);
      // Local contexts have no URL pattern and contribute no origin.
      if (remote == nullptr || !remote->pattern) continue;
      const auto protocol = remote->pattern->pattern(Component::Protocol);
      const auto hostname = remote->pattern->pattern(Component::Hostname);
      const auto port = remote->pattern->pattern(Component::Port);
      // One pattern that cannot be listed fails the whole call, so a caller never receives a
      // partial list. An empty port is accepted and simply left out of the origin.
      if (!is_plain_text(protocol) || !is_plain_text(hostname) ||
          (!port.empty() && !is_plain_text(port))) {
        return std::unexpected("the origins of the pattern " + remote->pattern_text +
                               " cannot be listed");
      }
      std::string origin = std::string(protocol) + "://" + std::string(hostname);
      if (!port.empty()) origin += ":" + std::string(port);
      if (std::find(origins.begin(), origins.end(), origin) == origins.end())
        origins.push_back(std::move(origin));
    }
  }
  return origins;
}

}  // namespace acl
