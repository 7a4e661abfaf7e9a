#include "platform/gui.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<Gui::Task> tasks;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // never destroyed: workers may post during exit
  return *q;
}

std::thread::id& gui_thread_id() {
  static std::thread::id id;
  return id;
}

// One idle source drains the whole queue, so tasks run strictly in posting order.
gboolean drain(gpointer) {
  std::deque<Gui::Task> batch;
  {
    std::lock_guard lock(queue().mutex);
    batch.swap(queue().tasks);
    queue().scheduled = false;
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

}  // namespace

void Gui::bind_current_thread() { gui_thread_id() = std::this_thread::get_id(); }

bool Gui::on_gui_thread() noexcept { return std::this_thread::get_id() == gui_thread_id(); }

void Gui::post(Task task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue().mutex);
    queue().tasks.push_back(std::move(task));
    if (!queue().scheduled) {
      queue().scheduled = true;
      schedule = true;
    }
  }
  // g_idle_add is thread-safe and wakes the default main context.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace platform
