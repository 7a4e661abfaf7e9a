#include "platform/shell_host_port.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "platform/shell.h"

namespace platform {

void ShellHostPort::post_gui(bridge::Task task) { shell_.gui().post(std::move(task)); }

void ShellHostPort::spawn(bridge::Task task) { shell_.pool().spawn(std::move(task)); }

bool ShellHostPort::on_gui_thread() const { return shell_.gui().on_gui_thread(); }

namespace {

void evaluate_in(WebViewRecord& record, const std::string& script) {
  webkit_web_view_evaluate_javascript(record.web_view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

std::expected<void, std::string> ShellHostPort::evaluate_script(std::string_view webview_label,
                                                                std::string script) {
  if (shell_.gui().on_gui_thread() && shell_.registry().find_web_view(webview_label) == nullptr) {
    return std::unexpected("failed to acquire webview reference");
  }
  // Always queued, also on the GUI thread, so scripts run in the order they were sent. From a
  // pool task it goes with the task's next hand-off, its reply as a rule.
  queued_scripts_.fetch_add(1, std::memory_order_relaxed);
  shell_.gui().post_with_next(
      [this, label = std::string(webview_label), script = std::move(script)] {
        queued_scripts_.fetch_sub(1, std::memory_order_relaxed);
        if (WebViewRecord* record = shell_.registry().find_web_view(label))
          evaluate_in(*record, script);
      });
  return {};
}

std::expected<void, std::string> ShellHostPort::evaluate_reply_script(
    std::string_view webview_label, std::string script) {
  // With no script sent before it still waiting, going through the queue would keep no
  // order and only cost a turn of the main loop.
  if (!shell_.gui().on_gui_thread() || queued_scripts_.load(std::memory_order_relaxed) != 0) {
    return evaluate_script(webview_label, std::move(script));
  }
  WebViewRecord* record = shell_.registry().find_web_view(webview_label);
  if (record == nullptr) return std::unexpected("failed to acquire webview reference");
  evaluate_in(*record, script);
  return {};
}

}  // namespace platform
