// The bridge's host port over the shell.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/host_port.h"

namespace platform {

class Shell;

// The bridge host over GTK: GUI hand-off, the task pool, and script evaluation in the web
// view that carries a label.
class ShellHostPort final : public bridge::HostPort {
 public:
  explicit ShellHostPort(Shell& shell) : shell_(shell) {}
  void post_gui(bridge::Task task) override;
  void spawn(bridge::Task task) override;
  bool on_gui_thread() const override;
  std::expected<void, std::string> evaluate_script(std::string_view webview_label,
                                                   std::string script) override;
  std::expected<void, std::string> evaluate_reply_script(std::string_view webview_label,
                                                         std::string script) override;

 private:
  Shell& shell_;
  // Scripts handed to the GUI thread and not yet evaluated there.
  std::atomic<std::size_t> queued_scripts_{0};
};

}  // namespace platform
