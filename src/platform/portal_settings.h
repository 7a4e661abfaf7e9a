// One setting read from the desktop's settings portal on the session bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// org.freedesktop.appearance "color-scheme" (0: no preference, 1: dark, 2: light), through
// org.freedesktop.portal.Settings.Read on a private connection of its own; nullopt on any
// failure, and when no answer came within `timeout`. Safe on any thread; blocks the caller.
std::optional<std::uint32_t> read_portal_color_scheme(std::chrono::milliseconds timeout);

}  // namespace platform
