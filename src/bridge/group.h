// Command groups as declared tables, and the table of groups the dispatcher routes through.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.h"
#include "bridge/reply_sink.h"
#include "bridge/request.h"

namespace bridge {

// Where a command's routine runs: on the GUI thread while the request is dispatched, or as a
// task on the async pool (which may ask the GUI thread for native state and wait).
enum class RunOn { gui, pool };

// The reply of a routine that answers after it has returned. Single use; when it goes away
// unanswered the page gets an error instead of a promise that never settles.
class DeferredReply {
 public:
  DeferredReply(ReplySinkPtr sink, std::string command)
      : sink_(std::move(sink)), command_(std::move(command)) {}
  DeferredReply(DeferredReply&&) noexcept = default;
  DeferredReply& operator=(DeferredReply&&) noexcept;
  DeferredReply(const DeferredReply&) = delete;
  DeferredReply& operator=(const DeferredReply&) = delete;
  ~DeferredReply();

  // False when the request was already answered (this reply is then dropped).
  bool reply(Reply reply);
  // Replies what `make` returns; a throw from it becomes the error reply a throwing routine
  // gets, so an answer made later fails the same way as one made in the routine.
  template <class Make>
  bool reply_from(Make&& make) noexcept;

 private:
  void answer_if_unanswered() noexcept;
  ReplySinkPtr sink_;
  std::string command_;
};

// One command call as its routine sees it.
class Call {
 public:
  // `command` is the command's declared name, which outlives the call.
  Call(Request&& request, std::string_view command, ReplySinkPtr sink)
      : request_(std::move(request)), command_(command), sink_(std::move(sink)) {}
  // A temporary name would dangle.
  template <class S>
  requires std::same_as<S, std::string> Call(Request&& request, S&& command, ReplySinkPtr sink)
  = delete;

  Request& request() noexcept { return request_; }
  const Request& request() const noexcept { return request_; }
  std::string_view command() const noexcept { return command_; }
  // The decoder of the command's named arguments, with the error texts pages receive.
  Args args() const { return Args(request_, command_); }
  // For a routine that answers later: it returns nullopt and replies through the handle.
  DeferredReply defer();
  bool deferred() const noexcept { return deferred_; }
  const ReplySinkPtr& sink() const noexcept { return sink_; }

 private:
  Request request_;
  std::string_view command_;
  ReplySinkPtr sink_;
  bool deferred_ = false;
};

// What a routine gives back: its reply, or nullopt after it took a DeferredReply. A routine
// may throw; the dispatcher then answers with an error.
using Routine = std::function<std::optional<Reply>(Call&)>;

struct Command {
  std::string_view name;
  RunOn run_on;
  Routine routine;
};

// A named group and its declared commands. Immutable once made, so it is read without a lock.
class Group {
 public:
  Group(std::string name, std::vector<Command> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}

  std::string_view name() const noexcept { return name_; }
  const Command* find(std::string_view command) const noexcept;
  std::span<const Command> commands() const noexcept { return commands_; }

 private:
  std::string name_;
  std::vector<Command> commands_;
};

using GroupPtr = std::shared_ptr<const Group>;

// The registered groups, in registration order, behind one mutex held only for a lookup or
// an addition: a routine never runs under it, so it may ask the GUI thread or look groups up.
class GroupTable {
 public:
  void add(GroupPtr group);
  GroupPtr find(std::string_view group) const;
  // Snapshot in registration order.
  std::vector<GroupPtr> groups() const;

 private:
  mutable std::mutex mutex_;
  std::vector<GroupPtr> groups_;
};

// "command {command} failed: {what}", the error of a routine that threw.
std::string routine_failure_text(std::string_view command, std::string_view what);

template <class Make>
bool DeferredReply::reply_from(Make&& make) noexcept {
  try {
    return reply(std::forward<Make>(make)());
  } catch (const std::exception& e) {
    try {
      return reply(fail(routine_failure_text(command_, e.what())));
    } catch (...) {
    }
  } catch (...) {
    try {
      return reply(fail(routine_failure_text(command_, "unknown failure")));
    } catch (...) {
    }
  }
  return false;
}

// Runs a command's routine for a call and answers the call's sink exactly once, whatever the
// routine does (returns, throws, returns nothing without deferring). Never throws.
void run_routine(const Command& command, Call& call) noexcept;

}  // namespace bridge
