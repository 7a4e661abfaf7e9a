// The opener's session-bus port over GDBus.
//
// Each connect() opens a private connection of its own rather than the process's shared one:
// a shared connection ends the process when the bus goes away, and its lifetime is not the
// command's. Nothing waits for the bus: GDBus does the socket work on its own thread, and the
// connection, each reply and each timeout are answered by callbacks on the GUI loop's main
// context, which only hand the outcome on. A file manager that never answers holds no
// thread; its call fails when the timeout passes.
#pragma once

#include <memory>

#include "commands/opener_ports.h"

namespace platform {

// Stateless and safe on any thread; one instance serves the whole run.
std::shared_ptr<commands::SessionBusPort> session_bus();

}  // namespace platform
