// The `path` command group: well-known directories and pure path-string operations.
#pragma once

#include <memory>
#include <string_view>

#include "app/context.h"
#include "bridge/group.h"
#include "commands/base_directory.h"

namespace commands {

inline constexpr std::string_view kPathGroupName = "path";

// The group over the process environment, as it is when the group is made (start-up): the
// executable's path is taken then, the variables are read at each call.
bridge::GroupPtr make_path_group(const app::Context& context);

// Same, with the environment replaced (tests).
bridge::GroupPtr make_path_group(const app::Context& context, Environment env);

}  // namespace commands
