#include "acl/access_check.h"

#include <algorithm>

namespace acl {
namespace {

// The shell's own asset address is "shell://localhost".
constexpr std::string_view kLocalScheme = "shell";
constexpr std::string_view kLocalDomain = "localhost";

bool context_matches(const CallingContext& context, const CallerOrigin& caller) noexcept {
  if (std::holds_alternative<LocalContext>(context)) return caller.is_local();
  const url::Url* caller_url = caller.remote_url();
  if (caller_url == nullptr) return false;
  const auto& remote = std::get<RemoteContext>(context);
  return remote.pattern != nullptr && remote.pattern->matches(*caller_url);
}

bool any_glob_matches(const std::vector<Glob>& globs, std::string_view label) noexcept {
  return std::any_of(globs.begin(), globs.end(),
                     [&](const Glob& glob) { return glob.matches(label); });
}

bool labels_match(const AccessEntry& entry, std::string_view webview_label,
                  std::string_view window_label) noexcept {
  return any_glob_matches(entry.webview_patterns, webview_label) ||
         any_glob_matches(entry.window_patterns, window_label);
}

}  // namespace

CallerOrigin classify_caller(const url::Url& caller_url) {
  // A non-special scheme such as "shell" gives an opaque host; both kinds name a domain here,
  // while IP addresses never equal "localhost" anyway.
  const url::HostKind kind = caller_url.host_kind();
  const bool has_domain = kind == url::HostKind::Domain || kind == url::HostKind::Opaque;
  if (caller_url.scheme() == kLocalScheme && has_domain &&
      caller_url.host_serialized() == kLocalDomain)
    return CallerOrigin::local();
  return CallerOrigin::remote(caller_url);
}

std::optional<CommandName> split_identifier(std::string_view identifier) noexcept {
  if (!identifier.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = identifier.substr(kPluginPrefix.size());
  const std::size_t first = rest.find('|');
  if (first == std::string_view::npos) return CommandName{rest, {}};
  std::string_view command = rest.substr(first + 1);
  command = command.substr(0, command.find('|'));
  return CommandName{rest.substr(0, first), command};
}

bool check_applies(std::string_view identifier, bool app_command_flag,
                   const CallerOrigin& caller) noexcept {
  if (identifier == kChannelFetchIdentifier) return false;
  return identifier.starts_with(kPluginPrefix) || app_command_flag || caller.is_remote();
}

std::string denial_text(std::string_view identifier) {
  constexpr std::string_view kBefore = "Command ", kAfter = " not allowed by ACL";
  std::string text;
  text.reserve(kBefore.size() + identifier.size() + kAfter.size());
  text.append(kBefore).append(identifier).append(kAfter);
  return text;
}

ResolvedEntries resolve_access(const AccessTable& table, std::string_view identifier,
                               std::string_view webview_label, std::string_view window_label,
                               const CallerOrigin& caller) {
  if (auto denied = table.deny_entries(identifier)) {
    for (const AccessEntry& entry : *denied)
      if (context_matches(entry.context, caller)) return {};
  }
  auto allowed = table.allow_entries(identifier);
  if (!allowed) return {};
  ResolvedEntries kept;
  for (const AccessEntry& entry : *allowed) {
    // Labels first: a glob is far cheaper than a URL pattern, and both are pure tests.
    if (!labels_match(entry, webview_label, window_label)) continue;
    if (!context_matches(entry.context, caller)) continue;
    if (kept.empty()) kept.reserve(allowed->size());
    kept.push_back(&entry);
  }
  return kept;
}

Authority::Authority(AccessTable table)
    : Authority(std::make_shared<const AccessTable>(std::move(table))) {}

Authority::Authority(std::shared_ptr<const AccessTable> table)
    : state_(std::make_unique<State>(table ? std::move(table)
                                           : std::make_shared<const AccessTable>())) {}

Authority::~Authority() = default;

std::expected<ResolvedEntries, std::string> Authority::check(std::string_view identifier,
                                                             std::string_view webview_label,
                                                             std::string_view window_label,
                                                             const CallerOrigin& caller) const {
  std::lock_guard lock(state_->mutex);
  return check_locked(identifier, webview_label, window_label, caller);
}

std::expected<ResolvedEntries, std::string> Authority::check_locked(
    std::string_view identifier, std::string_view webview_label, std::string_view window_label,
    const CallerOrigin& caller) const {
  ResolvedEntries resolved =
      resolve_access(*state_->table, identifier, webview_label, window_label, caller);
  if (resolved.empty() && check_applies(identifier, state_->table->app_command_flag, caller))
    return std::unexpected(denial_text(identifier));
  return resolved;
}

bool Authority::app_command_flag() const {
  std::lock_guard lock(state_->mutex);
  return state_->table->app_command_flag;
}

Authority::ErasedResult Authority::global_scope_erased(std::type_index type, std::string_view group,
                                                       const ErasedConvert& convert) const {
  static const Scope kNoRow;
  std::lock_guard lock(state_->mutex);
  auto key = std::pair(type, std::string(group));
  if (auto it = state_->scope_cache.find(key); it != state_->scope_cache.end()) return it->second;
  const Scope* row = state_->table->global_scope(group);
  ErasedResult converted = convert(row != nullptr ? *row : kNoRow);
  // A failed conversion is not cached: the table cannot change, so it fails the same way
  // next time, and caching errors would only hide that.
  if (converted) state_->scope_cache.emplace(std::move(key), *converted);
  return converted;
}

Scope Authority::merged_command_scope_locked(const ResolvedEntries& entries) const {
  Scope merged;
  for (const AccessEntry* entry : entries) {
    if (entry == nullptr || !entry->scope_ref) continue;
    if (const Scope* scope = state_->table->command_scope(*entry->scope_ref)) {
      merged.allow.insert(merged.allow.end(), scope->allow.begin(), scope->allow.end());
      merged.deny.insert(merged.deny.end(), scope->deny.begin(), scope->deny.end());
    }
  }
  return merged;
}

}  // namespace acl
