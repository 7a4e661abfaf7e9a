// The one owner of the shell's platform state: the GUI hand-off, the task pool, the window
// and web-view registry, the desktop's theme, and the page bridge (command groups, channel
// store, dispatcher).
// Made once in main.cpp after the toolkit is initialised, on the GUI thread, and never
// destroyed: the process ends with _exit while the engine's and the pool's threads may still
// reach it.
#pragma once

#include <atomic>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acl/access_check.h"
#include "bridge/channel.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/group.h"
#include "bridge/invoke_key.h"
#include "bridge/runtime.h"
#include "commands/built_in_events.h"
#include "platform/desktop_theme.h"
#include "platform/gtk_menu_port.h"
#include "platform/gui.h"
#include "platform/registry.h"
#include "platform/shell_host_port.h"
#include "platform/shell_resource_port.h"
#include "platform/task_pool.h"

namespace app {
class Context;
}

namespace platform {

class Shell;

class Shell {
 public:
  // `context` must outlive the shell (it does: both live until the process exits).
  Shell(const app::Context& context, bridge::InvokeKey key, bridge::InvokeKey untrusted_key);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Registers the built-in command groups in their fixed order. The error is the text the
  // start-up failure reports.
  std::expected<void, std::string> register_command_groups();

  // The page scripts of a web view, in run order, with its labels written in.
  std::vector<std::string> page_scripts(std::string_view window_label,
                                        std::string_view webview_label) const;

  const app::Context& context() const noexcept { return context_; }
  Gui& gui() noexcept { return gui_; }
  TaskPool& pool() noexcept { return pool_; }
  Registry& registry() noexcept { return registry_; }
  ShellResourcePort& resources() noexcept { return resources_; }
  commands::MenuChannels& menu_channels() noexcept { return menu_channels_; }
  GtkMenuPort& menu_port() noexcept { return menu_port_; }
  bridge::Events& events() noexcept { return events_; }
  commands::BuiltInEvents& built_in_events() noexcept { return built_in_events_; }
  DesktopTheme& desktop_theme() noexcept { return desktop_theme_; }
  bridge::Runtime& runtime() noexcept { return runtime_; }
  bridge::ChannelStore& channel_store() noexcept { return channel_store_; }
  bridge::Dispatcher& dispatcher() noexcept { return *dispatcher_; }
  // Whether web contexts put their web processes in the engine's sandbox; decided once at
  // start-up, before the first web context is made.
  bool web_sandbox() const noexcept { return web_sandbox_; }
  void set_web_sandbox(bool on) noexcept { web_sandbox_ = on; }

 private:
  const app::Context& context_;
  const bridge::InvokeKey key_;
  const bridge::InvokeKey untrusted_key_;
  Gui gui_;
  TaskPool pool_;
  Registry registry_;
  ShellResourcePort resources_{registry_, gui_};
  commands::MenuChannels menu_channels_;
  GtkMenuPort menu_port_{context_, registry_, menu_channels_, &gui_};
  ShellHostPort host_{*this};
  bridge::Events events_{host_};
  commands::BuiltInEvents built_in_events_{events_};
  // Each change goes to every live window as its event.
  DesktopTheme desktop_theme_{[this](commands::Theme theme) {
    for (const WindowRecord* window : registry_.windows())
      built_in_events_.theme_changed(window->label, theme);
  }};
  bridge::ChannelStore channel_store_;
  bridge::Runtime runtime_{host_, channel_store_};
  bridge::GroupTable groups_;
  acl::Authority authority_;
  std::string trusted_origins_;  // a JSON array of the origins the access table can admit
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  bool web_sandbox_ = false;
};

}  // namespace platform
