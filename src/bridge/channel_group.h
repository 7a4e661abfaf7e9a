// The channel group: the fetch command through which pages collect parked messages.
#pragma once

#include "bridge/group.h"

namespace bridge {

// "fetch" only: synchronous, replies with the parked message as it was parked.
GroupPtr make_channel_group();

}  // namespace bridge
