// The desktop's theme, read and watched: the settings portal's colour scheme on the session
// bus, and the toolkit's theme for a desktop where no portal answers, made one value by
// commands::ThemeValue. Owned by platform::Shell; GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "commands/theme.h"
#include "commands/window_port.h"

namespace platform {

class DesktopTheme {
 public:
  // How long a read of the portal may take: long enough for a portal the read starts on
  // demand, short enough that a hung one keeps a page's first `theme` call only briefly.
  static constexpr std::chrono::milliseconds kReadTimeout{5000};

  // `announce` is told every change of the value, on the GUI thread.
  explicit DesktopTheme(std::function<void(commands::Theme)> announce);
  DesktopTheme(const DesktopTheme&) = delete;
  DesktopTheme& operator=(const DesktopTheme&) = delete;
  ~DesktopTheme();

  // Takes the toolkit's theme and watches it, then, without waiting, connects to the session
  // bus off the GUI thread, subscribes to the portal's setting changes and to the portal
  // coming (back) on the bus, and reads the colour scheme. Once only; after the toolkit is up.
  void start();

  // Calls `then` with the value: at once when it is known, else when the start-up read ends.
  void when_known(commands::WindowPort::ThemeHandler then);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
