// Hand-off of work to the GUI thread (the thread that runs the GTK main loop).
#pragma once

#include <functional>
#include <type_traits>

#include "bridge/runtime.h"

namespace platform {

class Gui {
 public:
  using Task = std::move_only_function<void()>;

  // Records the calling thread as the GUI thread. Called once, at start-up, on the thread
  // that will run the main loop.
  static void bind_current_thread();
  static bool on_gui_thread() noexcept;

  // Runs `task` on the GUI thread later, after every task posted before it. Callable from
  // any thread, the GUI thread included. An exception thrown by a task is swallowed.
  static void post(Task task);

  // Runs `fn` on the GUI thread and waits for its result; runs it directly when already
  // there. An exception thrown by fn is rethrown to the caller.
  template <class F>
  static std::invoke_result_t<F&> call(F fn) {
    if (on_gui_thread()) return fn();
    return bridge::post_and_wait([](Task task) { post(std::move(task)); }, fn);
  }
};

}  // namespace platform
