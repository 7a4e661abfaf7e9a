#include "bridge/group.h"

namespace bridge {

void GroupTable::add(std::shared_ptr<Group> group) {
  std::lock_guard lock(mutex_);
  groups_.push_back(std::move(group));
}

GroupTable::Route GroupTable::route(std::string_view group, std::string_view command,
                                    Request& request, const ReplySinkPtr& sink) {
  std::lock_guard lock(mutex_);
  for (const auto& g : groups_) {
    if (g->name() == group) {
      return g->handle(command, request, sink) ? Route::handled : Route::no_command;
    }
  }
  return Route::no_group;
}

std::vector<std::shared_ptr<Group>> GroupTable::groups() const {
  std::lock_guard lock(mutex_);
  return groups_;
}

}  // namespace bridge
