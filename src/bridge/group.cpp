/*
 * Runs a command's routine and turns its outcome into an answer on the call's sink: the returned
 * reply, or a failure text for an exception or a missing reply. A routine that answers later calls
 * defer and keeps the DeferredReply, whose destructor fails the call.
 */
#include "bridge/group.h"

#include <exception>

namespace bridge {

std::string routine_failure_text(std::string_view command, std::string_view what) {
  std::string text = "command ";
  text += command;
  text += " failed: ";
  text += what;
  return text;
}

// The call held so far is failed before its sink is replaced, or its page would wait forever.
DeferredReply& DeferredReply::operator=(DeferredReply&& other) noexcept {
  if (this != &other) {
    answer_if_unanswered();
    sink_ = std::move(other.sink_);
    command_ = std::move(other.command_);
  }
  return *this;
}

DeferredReply::~DeferredReply() { answer_if_unanswered(); }

bool DeferredReply::reply(Reply reply) { return sink_ && sink_->reply(std::move(reply)); }

// Since reply leaves sink_ set, this runs after a successful reply too and relies on the sink to
// turn down a second answer.
void DeferredReply::answer_if_unanswered() noexcept {
  if (!sink_) return;
  try {
    (void)sink_->fail(routine_failure_text(command_, "it ended without a reply"));
  } catch (...) {
  }
  sink_.reset();
}

// The flag stops run_routine from treating an empty result as a missing reply.
DeferredReply Call::defer() {
  deferred_ = true;
  return DeferredReply(sink_, std::string(command_));
}

const Command* Group::find(std::string_view command) const noexcept {
  for (const Command& c : commands_)
    if (c.name == command) return &c;
  return nullptr;
}

void GroupTable::add(GroupPtr group) {
  std::lock_guard lock(mutex_);
  groups_.push_back(std::move(group));
}

GroupPtr GroupTable::find(std::string_view group) const {
  std::lock_guard lock(mutex_);
  for (const auto& g : groups_)
    if (g->name() == group) return g;
  return nullptr;
}

// Returns a copy, so callers can iterate without the lock.
std::vector<GroupPtr> GroupTable::groups() const {
  std::lock_guard lock(mutex_);
  return groups_;
}

void run_routine(const Command& command, Call& call) noexcept {
  const ReplySinkPtr& sink = call.sink();
  try {
    std::optional<Reply> reply = command.routine(call);
    if (reply) {
      sink->reply(std::move(*reply));
    } else if (!call.deferred()) {
      sink->fail(routine_failure_text(call.command(), "it gave no reply"));
    }
  } catch (const std::exception& e) {
    try {
      sink->fail(routine_failure_text(call.command(), e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      sink->fail(routine_failure_text(call.command(), "unknown failure"));
    } catch (...) {
    }
  }
}

}  // namespace bridge
