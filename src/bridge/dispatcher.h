// Routes a parsed page request: caller classification, invoke-key test, access check, and
// the group lookup, in that order. GUI thread only.
#pragma once

#include <functional>
#include <string_view>

#include "bridge/group.h"
#include "bridge/invoke_key.h"
#include "bridge/reply_sink.h"
#include "bridge/request.h"
#include "bridge/runtime.h"

namespace acl {
class Authority;
}

namespace bridge {

class Dispatcher {
 public:
  // Writes the one line about a request dropped for a wrong invoke key.
  using LogLine = std::function<void(std::string_view)>;

  Dispatcher(const InvokeKey& key, const acl::Authority& authority, GroupTable& groups,
             Runtime& runtime, LogLine log_line = {});

  // The request's labels must be set. A request with a wrong key is dropped: the sink is
  // never used and one line goes to standard error.
  void dispatch(Request request, const ReplySinkPtr& sink);

 private:
  const InvokeKey& key_;
  const acl::Authority& authority_;
  GroupTable& groups_;
  Runtime& runtime_;
  LogLine log_line_;
};

}  // namespace bridge
