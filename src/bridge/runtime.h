// The process-wide state a dispatched request carries.
#pragma once

#include "bridge/host_port.h"

namespace bridge {

class ChannelStore;

// Process-wide bridge state handed to every dispatched request.
class Runtime {
 public:
  Runtime(HostPort& host, ChannelStore& channel_store)
      : host_(host), channel_store_(channel_store) {}
  HostPort& host() const noexcept { return host_; }
  ChannelStore& channel_store() const noexcept { return channel_store_; }

 private:
  HostPort& host_;
  ChannelStore& channel_store_;
};

}  // namespace bridge
