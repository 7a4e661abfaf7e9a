#include "platform/gui.h"

#include <glib.h>

namespace platform {

namespace {

struct GuiSource {
  GSource base;
  Gui* gui;
};

}  // namespace

Gui::Gui() : thread_(std::this_thread::get_id()) {
  static GSourceFuncs funcs = {
      nullptr,
      nullptr,
      [](GSource* source, GSourceFunc, gpointer) -> gboolean {
        // Asleep again before the queue is taken: a post after this wakes it anew.
        g_source_set_ready_time(source, -1);
        reinterpret_cast<GuiSource*>(source)->gui->run_posted();
        return G_SOURCE_CONTINUE;
      },
      nullptr,
      nullptr,
      nullptr,
  };
  GSource* source = g_source_new(&funcs, sizeof(GuiSource));
  reinterpret_cast<GuiSource*>(source)->gui = this;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // A task may run a nested main loop that waits for a later task.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_name(source, "lumora GUI hand-off");
  g_source_attach(source, nullptr);
  source_ = source;
}

Gui::~Gui() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

// The source drains the whole queue each time, so tasks run strictly in posting order.
void Gui::run_posted() {
  std::vector<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    tasks_.swap(spare_);
    scheduled_ = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      // A task's failure must not reach the main loop.
    }
  }
  batch.clear();
  std::lock_guard lock(mutex_);
  if (batch.capacity() > spare_.capacity()) spare_.swap(batch);
}

void Gui::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = !std::exchange(scheduled_, true);
  }
  // Thread-safe; wakes the main context when it sleeps.
  if (wake) g_source_set_ready_time(source_, 0);
}

}  // namespace platform
