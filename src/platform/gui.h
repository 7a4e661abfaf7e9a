// Hand-off of work to the GUI thread (the thread that runs the GTK main loop).
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <type_traits>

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
    using R = std::invoke_result_t<F&>;
    if (on_gui_thread()) return fn();
    std::promise<R> promise;
    std::future<R> future = promise.get_future();
    post([&promise, &fn]() {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise.set_value();
        } else {
          promise.set_value(fn());
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    return future.get();
  }
};

}  // namespace platform
