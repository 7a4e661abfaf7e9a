/*
 * Decides whether one open request passes the opener's scope. from_scope_value turns each
 * configured value into an entry holding a target kind, a compiled glob and a program rule. For
 * every open, scope_admits tests the URL or canonical path against those entries, asking
 * AppRule::accepts about the named program, and a refusal is worded by not_allowed_text.
 */
#include "commands/opener_scope.h"

namespace commands {

bool AppRule::accepts(std::optional<std::string_view> with) const noexcept {
  switch (kind) {
    case Kind::by_default:
      return !with.has_value();
    // The named program is not looked at: true accepts a call with or without one, while false
    // accepts neither, so such an entry never takes effect in either list.
    case Kind::enable:
      return enabled;
    case Kind::program:
      return with.has_value() && *with == program;
  }
  return false;
}

std::expected<OpenerScopeEntry, std::string> OpenerScopeEntry::from_scope_value(
    const acl::ScopeValue& value) {
  if (!value.is_object())
    return std::unexpected(std::string("an opener scope entry must be a map"));
  OpenerScopeEntry entry;
  // Also marks that a target key was seen: {"url": "a", "path": "b"} fails at its second key. It
  // points into `value`, and the glob is compiled only once all keys have passed.
  const acl::ScopeValue* pattern = nullptr;
  for (const auto& [key, item] : value.items()) {
    if (key == "url" || key == "path") {
      if (pattern != nullptr)
        return std::unexpected(std::string("an opener scope entry has one of `url` and `path`"));
      if (!item.is_string()) return std::unexpected("`" + key + "` must be a string");
      pattern = &item;
      entry.target = key == "url" ? Target::url : Target::path;
    } else if (key == "app") {
      if (item.is_boolean()) {
        entry.app = {.kind = AppRule::Kind::enable, .enabled = item.get<bool>(), .program = {}};
      } else if (item.is_string()) {
        entry.app = {
            .kind = AppRule::Kind::program, .enabled = false, .program = item.get<std::string>()};
      } else {
        return std::unexpected(std::string("`app` must be a boolean or a program name"));
      }
    } else {
      return std::unexpected("unknown field `" + key + "` in an opener scope entry");
    }
  }
  if (pattern == nullptr)
    return std::unexpected(std::string("an opener scope entry needs `url` or `path`"));
  auto glob = acl::Glob::compile(pattern->get_ref<const std::string&>());
  if (!glob) return std::unexpected(std::move(glob.error()));
  entry.pattern = std::move(*glob);
  return entry;
}

bool scope_admits(const OpenerScope& scope, OpenerScopeEntry::Target kind, std::string_view target,
                  std::optional<std::string_view> with) {
  const auto admits = [&](const OpenerScopeEntry& entry) {
    return entry.target == kind && entry.pattern.matches(target) && entry.app.accepts(with);
  };
  // The program rule counts here too: a deny entry without "app" refuses only calls that name no
  // program. With both lists empty, everything is refused.
  for (const OpenerScopeEntry& entry : scope.deny)
    if (admits(entry)) return false;
  for (const OpenerScopeEntry& entry : scope.allow)
    if (admits(entry)) return true;
  return false;
}

std::string not_allowed_text(OpenerScopeEntry::Target kind, std::string_view target,
                             std::optional<std::string_view> with) {
  std::string text = kind == OpenerScopeEntry::Target::url ? "Not allowed to open url "
                                                           : "Not allowed to open path ";
  text += target;
  if (with) {
    text += " with ";
    text += *with;
  }
  return text;
}

}  // namespace commands
