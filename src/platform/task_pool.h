// The async task pool: worker threads for the asynchronous commands, started as work comes,
// up to a fixed number.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  // At most one worker per hardware thread, at least two.
  static std::size_t default_size();

  explicit TaskPool(std::size_t workers = default_size());
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; the worker that went idle last runs it, or a new one while there are fewer
  // than the limit. An exception thrown by a task is swallowed.
  void spawn(Task task);
  // The most workers it runs at once.
  std::size_t size() const noexcept;

 private:
  struct State;
  State* state_;
};

}  // namespace platform
