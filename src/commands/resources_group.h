// The `resources` command group: a page closes an entry it holds.
#pragma once

#include <string_view>

#include "bridge/group.h"
#include "commands/resource_table.h"

namespace commands {

inline constexpr std::string_view kResourcesGroupName = "resources";

// `scope` must outlive the group.
bridge::GroupPtr make_resources_group(ResourcePort& scope);

}  // namespace commands
