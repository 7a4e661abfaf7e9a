// The opener's launcher port over the default-handler launch of commands/launcher.h.
#pragma once

#include <memory>

#include "commands/opener_ports.h"

namespace platform {

// Stateless and safe on any thread; one instance serves the whole run.
std::shared_ptr<commands::LauncherPort> system_launcher();

}  // namespace platform
