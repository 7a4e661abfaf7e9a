#include "platform/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gui.h"

namespace platform {

// Idle workers wait each on a signal of their own, and a new task wakes the one that went
// idle last. Waking the one idle longest (what one shared condition does) picks the worker
// whose processor has gone furthest to sleep: on a quiet machine or a virtual one its start
// is slower than the task itself.
struct TaskPool::State {
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };

  std::mutex mutex;
  std::deque<Task> tasks;
  std::vector<Idle*> idle;  // the last to go idle on top
  bool stopping = false;
  std::size_t limit = 1;
  std::size_t starting = 0;  // started, not yet looking for work
  std::vector<std::thread> workers;

  void run() {
    // A task's scripts for the page go to the GUI thread with its reply (Gui::post_with_next).
    Gui::hold_hand_offs();
    Idle self;
    std::unique_lock lock(mutex);
    --starting;
    for (;;) {
      if (!tasks.empty()) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        try {
          task();
        } catch (...) {
          // A failed task has already replied (or never will); the worker carries on.
        }
        try {
          Gui::release_held();
        } catch (...) {
        }
        task = nullptr;  // what the task holds goes before the worker waits
        lock.lock();
        continue;
      }
      if (stopping) return;
      self.woken = false;
      idle.push_back(&self);
      self.wake.wait(lock, [&] { return self.woken || stopping; });
      // A stop wakes every worker; one that was not handed a task is still on the stack.
      std::erase(idle, &self);
    }
  }
};

std::size_t TaskPool::default_size() {
  // The hardware count may be reported as 0, which gives 2; a count of 8 gives 8.
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Workers start when there is work for them, up to the limit: a page that calls one command
// at a time keeps one or two threads (and their memory), not one per processor.
TaskPool::TaskPool(std::size_t workers) : state_(new State) {
  state_->limit = std::max<std::size_t>(1, workers);
  state_->workers.reserve(state_->limit);
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (State::Idle* idle : state_->idle) idle->wake.notify_one();
  }
  for (auto& worker : state_->workers) worker.join();
  delete state_;
}

void TaskPool::spawn(Task task) {
  std::unique_lock lock(state_->mutex);
  state_->tasks.push_back(std::move(task));
  if (state_->idle.empty()) {
    // A worker that is starting takes it; else a new one, while there may be more; else a
    // busy worker when it is done.
    if (state_->tasks.size() <= state_->starting ||
        state_->workers.size() >= state_->limit) {
      return;
    }
    try {
      state_->workers.emplace_back([s = state_] { s->run(); });
      ++state_->starting;
    } catch (...) {
      // The system refused a thread: a running worker takes the task later, if there is one.
      if (!state_->workers.empty()) return;
      state_->tasks.pop_back();
      throw;
    }
    return;
  }
  State::Idle* next = state_->idle.back();
  state_->idle.pop_back();
  next->woken = true;
  // Signalled under the lock: the worker cannot leave its wait (and its signal) before this.
  next->wake.notify_one();
}

std::size_t TaskPool::size() const noexcept { return state_->limit; }

}  // namespace platform
