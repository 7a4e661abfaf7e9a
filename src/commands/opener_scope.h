// The opener's scope: which URLs and paths the page may hand to the desktop, and with which
// program.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/access_check.h"
#include "acl/glob.h"

namespace commands {

// Which program a scope entry lets the caller name.
struct AppRule {
  enum class Kind { by_default, enable, program };
  Kind kind = Kind::by_default;
  bool enabled = false;  // Kind::enable
  std::string program;   // Kind::program

  // by_default: no program may be named. enable: the flag alone decides. program: exactly
  // that program (byte for byte) must be named.
  bool accepts(std::optional<std::string_view> with) const noexcept;
};

// One scope value: a glob over a URL text ({"url": ...}) or over a path ({"path": ...}), with
// an optional "app" key (absent: by_default; a boolean: enable; a string: program).
struct OpenerScopeEntry {
  enum class Target { url, path };
  Target target = Target::url;
  acl::Glob pattern;
  AppRule app;

  // Strict: any other key, both or neither of "url" and "path", or an "app" of another type
  // is refused, so that a mistyped deny entry fails loudly instead of denying less.
  static std::expected<OpenerScopeEntry, std::string> from_scope_value(
      const acl::ScopeValue& value);
};

using OpenerScope = acl::TypedScope<OpenerScopeEntry>;

// Deny entries first: one whose pattern matches `target` and whose rule accepts `with`
// refuses. Otherwise the first such allow entry admits. Entries of the other target kind
// play no part. `target` is matched exactly as given.
bool scope_admits(const OpenerScope& scope, OpenerScopeEntry::Target kind, std::string_view target,
                  std::optional<std::string_view> with);

// "Not allowed to open url <url>" / "Not allowed to open path <path>", then " with <program>"
// when a program was named.
std::string not_allowed_text(OpenerScopeEntry::Target kind, std::string_view target,
                             std::optional<std::string_view> with);

}  // namespace commands
