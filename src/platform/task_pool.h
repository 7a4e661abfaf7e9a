// The async task pool: a fixed set of worker threads for the asynchronous commands.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  // One worker per hardware thread, at least two.
  static std::size_t default_size();

  explicit TaskPool(std::size_t workers = default_size());
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; the first free worker runs it. An exception thrown by a task is swallowed.
  void spawn(Task task);
  std::size_t size() const noexcept;

 private:
  struct State;
  State* state_;
};

}  // namespace platform
