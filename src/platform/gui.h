// Hand-off of work to the GUI thread (the thread that runs the GTK main loop).
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "bridge/runtime.h"

struct _GSource;

namespace platform {

class Gui {
 public:
  using Task = std::move_only_function<void()>;

  // The calling thread becomes the GUI thread: make the Gui on the thread that will run the
  // main loop (the default main context). It must outlive every thread that posts to it.
  Gui();
  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  bool on_gui_thread() const noexcept { return std::this_thread::get_id() == thread_; }

  // Runs `task` on the GUI thread later, after every task posted before it. Callable from
  // any thread, the GUI thread included. An exception thrown by a task is swallowed.
  void post(Task task);

  // Like post, but on a thread that holds its hand-offs (hold_hand_offs) the task waits for
  // that thread's next post, or its release_held, and goes with it: a command's script and
  // its reply then cost the GUI thread one turn of its loop, not two. Elsewhere it is posted
  // at once. The order of one thread's tasks is kept either way.
  void post_with_next(Task task);

  // Makes the calling thread hold what post_with_next is given until its next post or
  // release_held. Only for a thread that calls release_held when its work is done.
  static void hold_hand_offs() noexcept;
  // Posts what the calling thread holds, if anything.
  static void release_held();

  // Runs `fn` on the GUI thread and waits for its result; runs it directly when already
  // there. An exception thrown by fn is rethrown to the caller.
  template <class F>
  std::invoke_result_t<F&> call(F fn) {
    if (on_gui_thread()) return fn();
    return bridge::post_and_wait([this](Task task) { post(std::move(task)); }, fn);
  }

 private:
  void run_posted();
  void post_all(std::vector<Task>& held, Task* task);
  static int dispatch_source(_GSource* source, int (*)(void*), void*);

  const std::thread::id thread_;
  std::mutex mutex_;
  // The source that will run the queued tasks, attached by the post that found the queue
  // idle; null while nothing waits.
  _GSource* pending_ = nullptr;
  std::vector<Task> tasks_;
  std::vector<Task> spare_;  // an emptied batch, kept for its room
  bool scheduled_ = false;
};

}  // namespace platform
