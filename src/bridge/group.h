// Command groups and the table the dispatcher routes through.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply_sink.h"
#include "bridge/request.h"

namespace bridge {

class Group {
 public:
  virtual ~Group() = default;
  virtual std::string_view name() const = 0;
  // Returns false for a command the group does not have; the dispatcher then replies
  // "Command {} not found". Returning true hands the sink over: the group replies once,
  // now or later from any thread. A group may move parts out of the request only when it
  // returns true.
  virtual bool handle(std::string_view command, Request& request, const ReplySinkPtr& sink) = 0;
};

// The registered groups, in registration order, behind one mutex that is held from the
// lookup until the handler returns. A synchronous handler therefore must not register or
// look up groups itself.
class GroupTable {
 public:
  enum class Route { handled, no_group, no_command };

  void add(std::shared_ptr<Group> group);
  Route route(std::string_view group, std::string_view command, Request& request,
              const ReplySinkPtr& sink);
  // Snapshot in registration order.
  std::vector<std::shared_ptr<Group>> groups() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Group>> groups_;
};

}  // namespace bridge
