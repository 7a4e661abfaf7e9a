#include "platform/gui.h"

#include <glib.h>

namespace platform {

// One idle source drains the whole queue, so tasks run strictly in posting order.
int Gui::drain(void* data) {
  auto* self = static_cast<Gui*>(data);
  std::deque<Task> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->scheduled_ = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      // A task's failure must not reach the main loop.
    }
  }
  return G_SOURCE_REMOVE;
}

void Gui::post(Task task) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    schedule = !std::exchange(scheduled_, true);
  }
  // g_idle_add is thread-safe and wakes the default main context.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
}

}  // namespace platform
