// The channel group: the fetch command through which pages collect parked messages.
#pragma once

#include "bridge/group.h"

namespace bridge {

class ChannelGroup final : public Group {
 public:
  std::string_view name() const override;
  // "fetch" only: synchronous, replies with the parked message as it was parked.
  bool handle(std::string_view command, Request& request, const ReplySinkPtr& sink) override;
};

}  // namespace bridge
