// The opener's session-bus port over GDBus.
//
// Each connect() opens a private connection of its own rather than the process's shared one:
// a shared connection ends the process when the bus goes away, and its lifetime is not the
// command's. The calls are synchronous on the calling worker thread: GDBus does the socket
// work on its own thread and waits for the reply in a private main context, so neither the
// GUI thread nor its main loop takes part and a slow file manager blocks only that worker.
#pragma once

#include <memory>

#include "commands/opener_ports.h"

namespace platform {

// Stateless and safe on any thread; one instance serves the whole run.
std::shared_ptr<commands::SessionBusPort> session_bus();

}  // namespace platform
