// The `image` command group: RGBA images made and read by the page, kept in the calling web
// view's resource table.
#pragma once

#include <string_view>

#include "bridge/group.h"
#include "commands/resource_table.h"

namespace commands {

inline constexpr std::string_view kImageGroupName = "image";
inline constexpr std::string_view kFromBytesUnsupported =
    "reading images from encoded bytes is not supported by this program";
inline constexpr std::string_view kFromPathUnsupported =
    "reading images from files is not supported by this program";

// `scope` must outlive the group.
bridge::GroupPtr make_image_group(ResourcePort& scope);

}  // namespace commands
