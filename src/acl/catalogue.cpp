/*
 * Declares the built-in commands and default grants as constant arrays and builds from them the
 * permissions and sets that a capability is expanded against. A declaration supplies a key, its
 * commands and its default members; building turns each command into an allow and a deny
 * permission and the members into a set named "default". Member names are not checked while
 * building: a wrong one shows up only when expansion tries to resolve it. Callers can take a fresh
 * catalogue of their own or share one that is built on first use and kept.
 */
#include "acl/catalogue.h"

#include <algorithm>
#include <array>

#include "url/url.h"

namespace acl {
namespace {

// Each entry: its commands in one plain list (every command gets an allow- and a deny-
// permission), then its default set in stored order. Keep both lists exactly as granted;
// docs/access-table.txt and the golden tests show the effect of any change.

// ---- "core": no commands; its default set names the nine core default sets.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// ---- "core:app": 15 commands, 8 in the default set.
constexpr std::string_view kAppCommands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "shell_version",
    "version",
};
// These are bare names, so expansion looks them up in "core:app" itself. Each must equal the
// generated name, with dashes for underscores: the command "shell_version" is granted by
// "allow-shell-version". A misspelt member makes the expansion of "core:default" fail.
constexpr std::string_view kAppDefault[] = {
    "allow-version",         "allow-name",
    "allow-shell-version",   "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows",
};

// ---- "core:event": 4 commands, all 4 in the default set.
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// The order here sets the order of expansion, but it does not show in the access table, whose keys
// are sorted.
constexpr std::string_view kEventDefault[] = {
    "allow-listen",
    "allow-unlisten",
    "allow-emit",
    "allow-emit-to",
};

// ---- "core:image": 5 commands, all 5 in the default set.
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// "allow-new" also appears under menu and tray. The names do not clash, because each resolves in
// its own entry and ends in its own key, such as "plugin:image|new" or "plugin:menu|new".
constexpr std::string_view kImageDefault[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};

// ---- "core:menu": 22 commands, all 22 in the default set.
constexpr std::string_view kMenuCommands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
// "allow-set-as-window-menu" and "allow-set-as-windows-menu-for-nsapp" grant two different
// commands, so neither replaces the other.
constexpr std::string_view kMenuDefault[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

// ---- "core:path": 8 commands, all 8 in the default set.
constexpr std::string_view kPathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
// Names match whole, never by prefix: "allow-resolve" does not grant "resolve_directory", which
// needs its own line.
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute",
};

// ---- "core:resources": 1 command, in the default set.
constexpr std::string_view kResourcesCommands[] = {"close"};
// This grants "plugin:resources|close" only. The window entry has a "close" command too, and its
// default set leaves that one out.
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

// ---- "core:tray": 12 commands, all 12 in the default set.
constexpr std::string_view kTrayCommands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
// Removing a line withdraws the command from everyone the capability admits, since the set is
// granted as a whole to local and remote contexts alike.
constexpr std::string_view kTrayDefault[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

// ---- "core:webview": 18 commands, 4 in the default set.
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// A command left out, such as "create_webview", still has its two permissions in the catalogue.
// Nothing names them in a default set, so the site table gets no key for it and the lookup returns
// nullopt.
constexpr std::string_view kWebviewDefault[] = {
    "allow-get-all-webviews",
    "allow-webview-position",
    "allow-webview-size",
    "allow-internal-toggle-devtools",
};

// ---- "core:window": 78 commands, 28 in the default set.
constexpr std::string_view kWindowCommands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// No "set_" command is listed, so "plugin:window|title" gets a key in the site table while
// "plugin:window|set_title" gets none. Adding a line here extends the grant to the remote patterns
// as well as to local callers.
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

// ---- "opener": 3 commands plus the scope-only permission "allow-default-urls".
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// "open_path" is declared but not granted here. "allow-default-urls" comes from no command:
// build_entry adds it by hand, and the spelling must be the same in both places or
// "opener:default" no longer resolves.
constexpr std::string_view kOpenerDefault[] = {
    "allow-open-url",
    "allow-reveal-item-in-dir",
    "allow-default-urls",
};

// The default URL scope: every URL of an external scheme, "<scheme>://*" for the schemes whose
// URLs have a host and "<scheme>:*" for the others ("mailto:*", "tel:*", "http://*",
// "https://*").
std::string external_scheme_glob(std::string_view scheme) {
  // The URL code decides which form applies, so a scheme added to kExternalSchemes gets its glob
  // without a change here.
  return std::string(scheme) + (url::is_special_scheme(scheme) ? "://*" : ":*");
}

// Holds views only, which is sound because the keys are literals and the arrays have static
// storage. An instance pointing at shorter-lived data would dangle.
struct EntryDeclaration {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;
};

// The size is written out, so it must change together with the rows: a surplus row does not
// compile, but a missing one leaves a last element with an empty key. "core" has no commands and
// exists for its set, which is how the single name "core:default" reaches the nine "core:" entries
// that follow.
constexpr std::array<EntryDeclaration, 11> kEntries = {{
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
}};

// Used for permission identifiers only; commands keep their underscores. Two commands that differ
// only in "_" against "-" would end up with the same identifier, and lookups would find just the
// first.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Each command yields two permissions, so "core:event" with 4 commands gets 8, and "opener" with 3
// gets 6 plus its scope permission. The identifier is dashed but the stored command is not, which
// is why table keys read "plugin:event|emit_to".
CatalogueEntry build_entry(const EntryDeclaration& declaration) {
  CatalogueEntry entry;
  entry.key = std::string(declaration.key);
  for (std::string_view command : declaration.commands) {
    entry.permissions.push_back({.identifier = allow_permission_name(command),
                                 .allowed_commands = {std::string(command)},
                                 .denied_commands = {},
                                 .scope_allow = std::nullopt,
                                 .scope_deny = std::nullopt});
    entry.permissions.push_back({.identifier = deny_permission_name(command),
                                 .allowed_commands = {},
                                 .denied_commands = {std::string(command)},
                                 .scope_allow = std::nullopt,
                                 .scope_deny = std::nullopt});
  }
  if (declaration.key == "opener") {
    std::vector<ScopeValue> urls;
    for (std::string_view scheme : kExternalSchemes)
      urls.push_back({{"url", external_scheme_glob(scheme)}});
    entry.permissions.push_back({.identifier = "allow-default-urls",
                                 .allowed_commands = {},
                                 .denied_commands = {},
                                 .scope_allow = std::move(urls),
                                 .scope_deny = std::nullopt});
  }
  // Every entry gets a set with this one name, even if its member list is empty, so
  // "<key>:default" can be resolved for each declared key. Members are stored as written, bare or
  // qualified.
  PermissionSet defaults{.identifier = "default", .members = {}};
  for (std::string_view member : declaration.default_set) defaults.members.emplace_back(member);
  entry.sets.push_back(std::move(defaults));
  return entry;
}

}  // namespace

// Searches in stored order and returns the first match. The pointer goes into this entry's vector,
// so it ends with the entry or with a change to that vector. Null means the identifier is unknown
// here, though it may still name a set.
const Permission* CatalogueEntry::find_permission(std::string_view identifier) const noexcept {
  for (const Permission& p : permissions)
    if (p.identifier == identifier) return &p;
  return nullptr;
}

const PermissionSet* CatalogueEntry::find_set(std::string_view identifier) const noexcept {
  for (const PermissionSet& s : sets)
    if (s.identifier == identifier) return &s;
  return nullptr;
}

// The comparison is exact and case-sensitive, so pass the scheme in lower case and without its
// colon: "mailto" matches, "MAILTO" and "mailto:" do not.
bool is_external_scheme(std::string_view scheme) noexcept {
  return std::ranges::find(kExternalSchemes, scheme) != kExternalSchemes.end();
}

// "core:window" becomes "window", while "opener" is returned unchanged, and so is "core", which
// lacks the colon. The result views the caller's text and must not outlive it.
std::string_view group_of_entry(std::string_view key) noexcept {
  constexpr std::string_view kCore = "core:";
  if (key.starts_with(kCore)) key.remove_prefix(kCore.size());
  return key;
}

// Keeping the prefix and the dashes in one place makes generated names agree: "emit_to" gives
// "allow-emit-to", the spelling the default sets use.
std::string allow_permission_name(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_name(std::string_view command) { return "deny-" + dashed(command); }

// Reads the constant declarations without building a catalogue, so the span stays valid for the
// whole run. An unknown key and "core" both give an empty span, so the result cannot tell them
// apart.
std::span<const std::string_view> declared_commands(std::string_view key) noexcept {
  for (const EntryDeclaration& d : kEntries)
    if (d.key == key) return d.commands;
  return {};
}

// Every call builds a new copy that the caller owns. Entries keep the order of kEntries, which is
// also the order in which key searches run.
std::vector<CatalogueEntry> build_catalogue() {
  std::vector<CatalogueEntry> out;
  out.reserve(kEntries.size());
  for (const EntryDeclaration& d : kEntries) out.push_back(build_entry(d));
  return out;
}

// The first call pays for the build, and the entries then stay in memory until the process ends.
// The site table is built from build_catalogue instead, so start-up does not leave this copy
// behind.
const std::vector<CatalogueEntry>& catalogue() {
  // A function-local static is initialised once even if two threads race.
  static const std::vector<CatalogueEntry> entries = build_catalogue();
  return entries;
}

// Expects the full key, "core:window" and not the group name "window". The first use may build the
// shared catalogue; after that the returned pointer stays good, because the vector is const and
// never rebuilt.
const CatalogueEntry* find_catalogue_entry(std::string_view key) {
  for (const CatalogueEntry& e : catalogue())
    if (e.key == key) return &e;
  return nullptr;
}

}  // namespace acl
