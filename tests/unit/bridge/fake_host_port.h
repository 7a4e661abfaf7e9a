// A bridge host for unit tests: GUI posts and spawned tasks queue until run, scripts are
// recorded per web view.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/channel.h"
#include "bridge/reply_sink.h"
#include "bridge/runtime.h"

namespace bridge::testing {

class FakeHostPort : public HostPort {
 public:
  void post_gui(Task task) override {
    std::lock_guard lock(mutex_);
    gui_.push_back(std::move(task));
  }
  void spawn(Task task) override {
    std::lock_guard lock(mutex_);
    pool_.push_back(std::move(task));
  }
  bool on_gui_thread() const override { return true; }
  std::expected<void, std::string> evaluate_script(std::string_view label,
                                                   std::string script) override {
    std::lock_guard lock(mutex_);
    if (!known_labels.contains(std::string(label))) return std::unexpected("web view not found");
    scripts.emplace_back(std::string(label), std::move(script));
    return {};
  }
  // Runs queued tasks until none are left.
  void run_all() {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (!pool_.empty()) {
          task = std::move(pool_.front());
          pool_.pop_front();
        } else if (!gui_.empty()) {
          task = std::move(gui_.front());
          gui_.pop_front();
        } else {
          return;
        }
      }
      task();
    }
  }
  std::vector<std::string> script_texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, text] : scripts) out.push_back(text);
    return out;
  }

  std::set<std::string> known_labels{"main"};
  std::vector<std::pair<std::string, std::string>> scripts;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> gui_;
  std::deque<Task> pool_;
};

// HostPort, store and runtime together.
struct FakeRuntime {
  FakeHostPort host;
  ChannelStore store;
  Runtime runtime{host, store};
};

// A reply sink that keeps what it was given.
class RecordingSink : public ReplySink {
 public:
  std::vector<Reply> replies;
  int drops = 0;

 protected:
  void deliver(Reply reply) override { replies.push_back(std::move(reply)); }
  void release_unanswered() override { ++drops; }
};

}  // namespace bridge::testing
