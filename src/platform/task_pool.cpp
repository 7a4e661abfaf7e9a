#include "platform/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gui.h"

namespace platform {

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Task> tasks;
  bool stopping = false;
  std::vector<std::thread> workers;

  void run() {
    // A task's scripts for the page go to the GUI thread with its reply (Gui::post_with_next).
    Gui::hold_hand_offs();
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return stopping || !tasks.empty(); });
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      try {
        task();
      } catch (...) {
        // A failed task has already replied (or never will); the worker carries on.
      }
      try {
        Gui::release_held();
      } catch (...) {
      }
    }
  }
};

std::size_t TaskPool::default_size() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

TaskPool::TaskPool(std::size_t workers) : state_(new State) {
  workers = std::max<std::size_t>(1, workers);
  for (std::size_t i = 0; i < workers; ++i)
    state_->workers.emplace_back([s = state_] { s->run(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->ready.notify_all();
  for (auto& worker : state_->workers) worker.join();
  delete state_;
}

void TaskPool::spawn(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->ready.notify_one();
}

std::size_t TaskPool::size() const noexcept { return state_->workers.size(); }

}  // namespace platform
