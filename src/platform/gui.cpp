#include "platform/gui.h"

#include <glib.h>

namespace platform {

namespace {

struct GuiSource {
  GSource base;
  Gui* gui;
};

// What a holding thread's post_with_next was given, for the Gui it was given to.
struct Held {
  bool holding = false;
  Gui* gui = nullptr;
  std::vector<Gui::Task> tasks;
};

thread_local Held t_held;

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
  if (t_held.gui == this && !t_held.tasks.empty()) {
    post_all(t_held.tasks, &task);
    return;
  }
  std::vector<Task> none;
  post_all(none, &task);
}

void Gui::post_with_next(Task task) {
  if (!t_held.holding || (t_held.gui != nullptr && t_held.gui != this)) {
    post(std::move(task));
    return;
  }
  t_held.gui = this;
  t_held.tasks.push_back(std::move(task));
}

void Gui::hold_hand_offs() noexcept { t_held.holding = true; }

void Gui::release_held() {
  if (t_held.gui == nullptr || t_held.tasks.empty()) return;
  t_held.gui->post_all(t_held.tasks, nullptr);
}

// Queues the held tasks, then `task` if given, under one lock: they run in that order, in
// one batch unless the GUI thread is already draining.
void Gui::post_all(std::vector<Task>& held, Task* task) {
  static GSourceFuncs funcs = {nullptr, nullptr, dispatch_source, nullptr, nullptr, nullptr};
  GSource* source = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (Task& waiting : held) tasks_.push_back(std::move(waiting));
    held.clear();
    if (task != nullptr) tasks_.push_back(std::move(*task));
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
