// The `event` command group: listen, unlisten, emit and emit_to, each a task on the pool.
#pragma once

#include "bridge/events.h"
#include "bridge/group.h"

namespace commands {

// The group over the process's one listener table.
bridge::GroupPtr make_event_group(bridge::Events& events);

}  // namespace commands
