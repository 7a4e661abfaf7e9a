// The permission catalogue: for every command group, the permissions that name its commands
// and the group's default permission set.
//
// The catalogue is only the input of the access-table expansion (access_table.h); nothing
// reads it while a page runs. It is kept as data so that the grants can be reviewed entry by
// entry and so that the expansion is visibly derived rather than typed in.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace acl {

// The schemes the desktop's default handler is given, in the order of the opener's default URL
// scope: that scope admits exactly these, the navigation policy hands only these to the
// handler when a page leaves the site, and the link-click page script opens only these
// externally. Any other scheme in page content (custom URL handlers, file shares) could start
// an arbitrary local program.
inline constexpr std::array<std::string_view, 4> kExternalSchemes = {"mailto", "tel", "http",
                                                                     "https"};

// Whether `scheme` (lower case, as a parsed URL holds it) is one of kExternalSchemes.
bool is_external_scheme(std::string_view scheme) noexcept;

// A scope value: boolean, number, string, list or map. Every value this program carries is a
// map {"url": "<glob>"}.
using ScopeValue = nlohmann::json;

struct Permission {
  std::string identifier;                     // "allow-set-title", "deny-set-title", ...
  std::vector<std::string> allowed_commands;  // command names without the group
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
};

struct PermissionSet {
  std::string identifier;            // always "default" here
  std::vector<std::string> members;  // bare identifiers, or "<entry key>:<identifier>"
};

struct CatalogueEntry {
  std::string key;  // "core", "core:window", "opener", ...
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;

  // The permission or set named `identifier` inside this entry.
  const Permission* find_permission(std::string_view identifier) const noexcept;
  const PermissionSet* find_set(std::string_view identifier) const noexcept;
};

// The command group an entry's commands belong to: the key without a leading "core:".
std::string_view group_of_entry(std::string_view key) noexcept;

// "allow-" / "deny-" followed by the command with every "_" written "-".
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

// The declared command list of an entry, in the order it is written in the catalogue
// source (empty for "core" and for unknown keys). Used by tests and the dump.
std::span<const std::string_view> declared_commands(std::string_view key) noexcept;

// The whole catalogue, built from the declarations in catalogue.cpp, entries in declaration
// order: build_catalogue() makes a fresh one (start-up builds the access table from it and
// lets it go), catalogue() keeps one, built on first use.
std::vector<CatalogueEntry> build_catalogue();
const std::vector<CatalogueEntry>& catalogue();

// The entry with this key, or nullptr.
const CatalogueEntry* find_catalogue_entry(std::string_view key);

}  // namespace acl
