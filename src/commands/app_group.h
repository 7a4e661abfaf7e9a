// The `app` command group: read-only facts about the installed application.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/context.h"
#include "bridge/group.h"

namespace commands {

inline constexpr std::string_view kAppGroupName = "app";

// The name `bundle_type` reports for a package kind; nullopt (sent as null) when unknown.
std::optional<std::string_view> bundle_type_name(std::optional<app::BundleKind> kind);

// The group over the built-in context; the package kind is read afresh at every call.
bridge::GroupPtr make_app_group(const app::Context& context);

// Same, with the package-kind lookup replaced (tests).
bridge::GroupPtr make_app_group(const app::Context& context,
                                std::function<std::optional<app::BundleKind>()> bundle_kind);

}  // namespace commands
