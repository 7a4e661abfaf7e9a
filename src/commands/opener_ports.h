// What the opener group needs from the desktop: a launcher and the session bus. Implemented
// in platform/ (launcher_port.h, session_bus.h); unit tests put fakes behind them.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

// Starts the desktop's default handler (no program, or "inAppBrowser") or a named program
// for a URL or a path, detached. The error is the system error text of the failed start.
// Called from task-pool workers, so an implementation must be safe on any thread.
class LauncherPort {
 public:
  virtual ~LauncherPort() = default;
  virtual std::expected<void, std::string> open(std::string_view target,
                                                std::optional<std::string_view> program) = 0;
};

// A failed bus call. `name` is the D-Bus error name when the remote side (or the bus itself)
// answered with an error, and then `message` is the error's message, empty when it carried
// none. For a failure on this side (no reply in time, connection lost) `name` is empty and
// `message` says what went wrong.
struct BusError {
  std::string name;
  std::string message;
};

// One open connection to the session bus. Its calls block the calling thread until the
// reply comes; they are made from one worker at a time.
class SessionBusConnection {
 public:
  virtual ~SessionBusConnection() = default;

  // org.freedesktop.FileManager1.ShowItems(uris, startup_id) on the file manager's name and
  // object path.
  virtual std::expected<void, BusError> show_items(const std::vector<std::string>& uris,
                                                   std::string_view startup_id) = 0;

  // org.freedesktop.portal.OpenURI.OpenDirectory(parent_window, fd, {}) on the desktop
  // portal. `fd` stays the caller's: the implementation passes a duplicate.
  virtual std::expected<void, BusError> open_directory(std::string_view parent_window, int fd) = 0;
};

// Opens connections to the session bus. Safe on any thread.
class SessionBusPort {
 public:
  virtual ~SessionBusPort() = default;
  // The error is the text of the failure to connect.
  virtual std::expected<std::unique_ptr<SessionBusConnection>, std::string> connect() = 0;
};

}  // namespace commands
