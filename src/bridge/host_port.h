// The services the bridge and the command groups need from the native layer, behind one
// small interface so that everything above the platform runs in unit tests without GTK.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace bridge {

using Task = std::move_only_function<void()>;

class HostPort {
 public:
  virtual ~HostPort() = default;
  // Runs the task on the GUI thread later, in posting order. Callable from any thread.
  virtual void post_gui(Task task) = 0;
  // Runs the task on the async task pool.
  virtual void spawn(Task task) = 0;
  virtual bool on_gui_thread() const = 0;
  // Queues a script for the top-level frame of the web view with that label; scripts are
  // evaluated in the order they were queued and their results are not read. Callable from
  // any thread. On the GUI thread it fails when no web view has that label; elsewhere the
  // label is looked up when the script is due, and a script for a web view gone by then is
  // dropped.
  virtual std::expected<void, std::string> evaluate_script(std::string_view webview_label,
                                                           std::string script) = 0;
  // The script that answers a request, the last one its request writes. A host may evaluate
  // it at once on the GUI thread when no script is still queued there, which keeps the order
  // of scripts; otherwise it is queued as evaluate_script queues it.
  virtual std::expected<void, std::string> evaluate_reply_script(std::string_view webview_label,
                                                                 std::string script) {
    return evaluate_script(webview_label, std::move(script));
  }
};

// Hands fn to `post` (which runs it on another thread) and waits for its result. An exception
// thrown by fn is rethrown to the caller.
template <class Post, class F>
std::invoke_result_t<F&> post_and_wait(Post&& post, F& fn) {
  using R = std::invoke_result_t<F&>;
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

// Runs fn on the GUI thread and waits for its result (directly when already there). An
// exception thrown by fn is rethrown to the caller.
template <class F>
std::invoke_result_t<F&> call_gui(HostPort& host, F fn) {
  if (host.on_gui_thread()) return fn();
  return post_and_wait([&host](Task task) { host.post_gui(std::move(task)); }, fn);
}

}  // namespace bridge
