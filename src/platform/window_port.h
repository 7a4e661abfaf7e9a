// The window and webview groups' port over the registry and GDK/GTK. Each query is answered
// on the GUI thread (the calling worker waits for it); the desktop's theme is the shell's
// one value (platform/desktop_theme.h), answered there without waiting on the bus.
#pragma once

#include <memory>

#include "commands/window_port.h"
#include "platform/desktop_theme.h"
#include "platform/gui.h"
#include "platform/registry.h"

namespace platform {

// `registry`, `gui` and `theme` must outlive the port (they live as long as the process).
std::shared_ptr<commands::WindowPort> make_window_port(Registry& registry, Gui& gui,
                                                       DesktopTheme& theme);

}  // namespace platform
