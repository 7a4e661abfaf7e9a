#include "platform/gui.h"

#include <glib.h>

namespace platform {

namespace {

struct GuiSource {
  GSource base;
  Gui* gui;
};

}  // namespace

int Gui::dispatch_source(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<GuiSource*>(source)->gui->run_posted();
  return G_SOURCE_REMOVE;
}

Gui::Gui() : thread_(std::this_thread::get_id()) {}

Gui::~Gui() {
  GSource* pending = nullptr;
  {
    std::lock_guard lock(mutex_);
    pending = std::exchange(pending_, nullptr);
  }
  if (pending != nullptr) {
    g_source_destroy(pending);
    g_source_unref(pending);
  }
}

// The source drains the whole queue each time, so tasks run strictly in posting order. A
// post made while a batch runs (a task may run a nested main loop that waits for a later
// task) gets a source of its own.
void Gui::run_posted() {
  std::vector<Task> batch;
  GSource* done = nullptr;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    tasks_.swap(spare_);
    scheduled_ = false;
    done = std::exchange(pending_, nullptr);
  }
  if (done != nullptr) g_source_unref(done);  // the context keeps it until this dispatch ends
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
  static GSourceFuncs funcs = {nullptr, nullptr, dispatch_source, nullptr, nullptr, nullptr};
  GSource* source = nullptr;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!std::exchange(scheduled_, true)) {
      // Attached only while there is work: a source that sat on the main context would be
      // prepared and checked on every iteration of the loop for the whole run.
      source = g_source_new(&funcs, sizeof(GuiSource));
      reinterpret_cast<GuiSource*>(source)->gui = this;
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_static_name(source, "lumora GUI hand-off");
      g_source_set_ready_time(source, 0);
      pending_ = g_source_ref(source);
    }
  }
  // Thread-safe; wakes the main context when it sleeps.
  if (source != nullptr) {
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
}

}  // namespace platform
