// The window and webview groups' port over the registry and GDK/GTK. Each query is answered
// on the GUI thread (the calling worker waits for it); the desktop's colour scheme is read
// from the settings portal on the calling worker, so a slow portal never holds the GUI.
#pragma once

#include <memory>

#include "commands/window_port.h"
#include "platform/gui.h"
#include "platform/registry.h"

namespace platform {

// `registry` and `gui` must outlive the port (they live as long as the process).
std::shared_ptr<commands::WindowPort> make_window_port(Registry& registry, Gui& gui);

}  // namespace platform
