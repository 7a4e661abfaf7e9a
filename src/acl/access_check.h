// The access check made on every page command, and the scope lookups of scoped commands.
//
// Locking: each Authority has one mutex, the access-table lock. The table itself never changes
// after construction; what the lock guards is the cache of typed global scopes. check(),
// app_command_flag(), global_scope() and command_scope() each hold it for one lookup
// (command_scope() converts after releasing it); table() and resolve_access() take none. Two
// callbacks run with it held: the window-label reader of the reader form of check(),
// which may take the lock guarding a web view's window reference and must release it before
// returning, and the scope conversion of global_scope(), which must not call back into the
// Authority (the mutex is not recursive). So the access-table lock comes first: no code may
// call into the Authority while holding the window-reference lock or any other shared lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "acl/access_table.h"
#include "url/url.h"

namespace acl {

// The exempt channel data fetch, and the scope key of commands without a group.
inline constexpr std::string_view kChannelFetchIdentifier = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kAppAclKey = "__app-acl__";
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Who sent a request: the shell's own asset address (local), or any other page (remote).
class CallerOrigin {
 public:
  static CallerOrigin local() { return CallerOrigin{}; }
  static CallerOrigin remote(url::Url url) { return CallerOrigin{std::move(url)}; }

  bool is_local() const noexcept { return !url_.has_value(); }
  bool is_remote() const noexcept { return url_.has_value(); }
  // The caller URL of a remote caller; nullptr for a local one.
  const url::Url* remote_url() const noexcept { return url_ ? &*url_ : nullptr; }

 private:
  CallerOrigin() = default;
  explicit CallerOrigin(url::Url url) : url_(std::move(url)) {}
  std::optional<url::Url> url_;
};

// Local exactly when the scheme is byte-equal "shell" and the URL has the domain "localhost"
// (the shell's asset address "shell://localhost"); port and path play no part. The bridge's
// own "ipc" scheme is remote like everything else.
CallerOrigin classify_caller(const url::Url& caller_url);

// The group and command of a "plugin:" identifier: the rest after the prefix is cut at "|";
// the command is the text between the first and second "|", empty when there is none.
// nullopt for an identifier without the prefix (an application command).
struct CommandName {
  std::string_view group;
  std::string_view command;
  friend bool operator==(const CommandName&, const CommandName&) = default;
};
std::optional<CommandName> split_identifier(std::string_view identifier) noexcept;

// Whether a refusal by the table is enforced: for "plugin:" identifiers, when the app-command
// flag is set, or for a remote caller; never for the channel data fetch.
bool check_applies(std::string_view identifier, bool app_command_flag,
                   const CallerOrigin& caller) noexcept;

// "Command " + identifier + " not allowed by ACL".
std::string denial_text(std::string_view identifier);

// The entries that admitted a request, in table order; empty when none did (including when
// the check did not apply). The pointers refer into the Authority's table and stay valid
// while the Authority lives (the whole run), so a command may keep them.
using ResolvedEntries = std::vector<const AccessEntry*>;

// Resolves access without any lock (the table is immutable): deny entries first, then the
// allow entries whose calling context matches the caller and whose web-view or window label
// patterns match. Allocates only when something is admitted.
ResolvedEntries resolve_access(const AccessTable& table, std::string_view identifier,
                               std::string_view webview_label, std::string_view window_label,
                               const CallerOrigin& caller);

// A scope converted into a command's own entry type.
template <class Entry>
struct TypedScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

// An entry type of a scoped command converts itself from one scope value; the error is the
// cause shown after "error deserializing scope: ".
template <class Entry>
concept ScopeEntry = requires(const ScopeValue& value) {
  { Entry::from_scope_value(value) } -> std::same_as<std::expected<Entry, std::string>>;
};

// Converts every allow value, then every deny value, in order. The first failure gives
// "error deserializing scope: " + its cause (an exception thrown by the conversion counts as
// a failure with its message).
template <ScopeEntry Entry>
std::expected<TypedScope<Entry>, std::string> convert_scope(const Scope& scope);

// The access table behind one lock, with the cache of typed global scopes. Build it once on
// the context thread; share it by reference. Movable only before it is shared.
class Authority {
 public:
  explicit Authority(AccessTable table);
  // Shares a table that the built-in context also holds (null counts as an empty table).
  explicit Authority(std::shared_ptr<const AccessTable> table);
  Authority(Authority&&) noexcept = default;
  Authority& operator=(Authority&&) noexcept = default;
  ~Authority();

  // The check of one request: the resolved entries (possibly empty when the check does not
  // apply), or the denial text. Runs on the GUI thread for every page command.
  //
  // `read_window_label` is called once, with the access-table lock held; it may take the
  // window-reference lock to copy the label and must release it before returning. It should
  // return an owning copy (std::string): a view into state guarded by the window-reference
  // lock would be read after that lock is released.
  template <class ReadWindowLabel>
  requires std::invocable<ReadWindowLabel&> &&
      std::convertible_to<std::invoke_result_t<ReadWindowLabel&>, std::string_view>
          std::expected<ResolvedEntries, std::string> check(std::string_view identifier,
                                                            std::string_view webview_label,
                                                            ReadWindowLabel&& read_window_label,
                                                            const CallerOrigin& caller)
  const {
    std::lock_guard lock(state_->mutex);
    const auto& window_label = std::invoke(read_window_label);
    return check_locked(identifier, webview_label, std::string_view(window_label), caller);
  }

  // The same with a window label already known.
  std::expected<ResolvedEntries, std::string> check(std::string_view identifier,
                                                    std::string_view webview_label,
                                                    std::string_view window_label,
                                                    const CallerOrigin& caller) const;

  bool app_command_flag() const;

  // The global scope of a command group (kAppAclKey for commands without one) converted into
  // Entry, cached for the rest of the run under the access-table lock. A group without a row
  // yields two empty lists. Safe to call from any thread.
  template <ScopeEntry Entry>
  std::expected<std::shared_ptr<const TypedScope<Entry>>, std::string> global_scope(
      std::string_view group) const {
    auto erased = global_scope_erased(
        std::type_index(typeid(Entry)), group, [](const Scope& scope) -> ErasedResult {
          auto typed = convert_scope<Entry>(scope);
          if (!typed) return std::unexpected(std::move(typed.error()));
          return std::make_shared<const TypedScope<Entry>>(std::move(*typed));
        });
    if (!erased) return std::unexpected(std::move(erased.error()));
    return std::static_pointer_cast<const TypedScope<Entry>>(std::move(*erased));
  }

  // The command scope of a request: the scopes its resolved entries refer to, in entry order,
  // allow values and deny values each concatenated. Empty with the built-in table.
  template <ScopeEntry Entry>
  std::expected<TypedScope<Entry>, std::string> command_scope(
      const ResolvedEntries& entries) const {
    Scope merged;
    {
      std::lock_guard lock(state_->mutex);
      merged = merged_command_scope_locked(entries);
    }
    return convert_scope<Entry>(merged);
  }

  // The table itself, for the dump tool and tests. It never changes, so reading it needs no
  // lock.
  const AccessTable& table() const noexcept { return *state_->table; }

 private:
  using ErasedResult = std::expected<std::shared_ptr<const void>, std::string>;
  using ErasedConvert = std::function<ErasedResult(const Scope&)>;

  struct State {
    explicit State(std::shared_ptr<const AccessTable> t) : table(std::move(t)) {}
    mutable std::mutex mutex;
    const std::shared_ptr<const AccessTable> table;
    std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>> scope_cache;
  };

  std::expected<ResolvedEntries, std::string> check_locked(std::string_view identifier,
                                                           std::string_view webview_label,
                                                           std::string_view window_label,
                                                           const CallerOrigin& caller) const;
  ErasedResult global_scope_erased(std::type_index type, std::string_view group,
                                   const ErasedConvert& convert) const;
  Scope merged_command_scope_locked(const ResolvedEntries& entries) const;

  std::unique_ptr<State> state_;
};

// --- Template definitions ------------------------------------------------------------------

template <ScopeEntry Entry>
std::expected<TypedScope<Entry>, std::string> convert_scope(const Scope& scope) {
  constexpr std::string_view kPrefix = "error deserializing scope: ";
  TypedScope<Entry> typed;
  typed.allow.reserve(scope.allow.size());
  typed.deny.reserve(scope.deny.size());
  auto convert_into = [&](const std::vector<ScopeValue>& values,
                          std::vector<Entry>& out) -> std::expected<void, std::string> {
    for (const ScopeValue& value : values) {
      std::expected<Entry, std::string> entry = std::unexpected(std::string());
      try {
        entry = Entry::from_scope_value(value);
      } catch (const std::exception& e) {
        entry = std::unexpected(std::string(e.what()));
      }
      if (!entry) return std::unexpected(std::string(kPrefix) + entry.error());
      out.push_back(std::move(*entry));
    }
    return {};
  };
  if (auto r = convert_into(scope.allow, typed.allow); !r) return std::unexpected(r.error());
  if (auto r = convert_into(scope.deny, typed.deny); !r) return std::unexpected(r.error());
  return typed;
}

}  // namespace acl
