// What the opener group needs from the desktop: a launcher and the session bus. Implemented
// in platform/ (system_launcher_port.h, gdbus_session_bus_port.h); unit tests put fakes behind
// them.
#pragma once

#include <expected>
#include <functional>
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
  // No reply came within the call's timeout: the other side got the call and may still act.
  bool timed_out = false;
};

// The outcome of a bus call, handed to the callback that started it.
using BusReply = std::function<void(std::expected<void, BusError>)>;

// One open connection to the session bus. Its calls return at once and never wait for the
// other side: `done` runs exactly once, later (in the platform: on the thread of the GUI
// loop), with the reply, or with a local failure when none came within the call's timeout.
// The connection stays open while a call is outstanding.
class SessionBusConnection {
 public:
  virtual ~SessionBusConnection() = default;

  // org.freedesktop.FileManager1.ShowItems(uris, startup_id) on the file manager's name and
  // object path.
  virtual void show_items(const std::vector<std::string>& uris, std::string_view startup_id,
                          BusReply done) = 0;

  // org.freedesktop.portal.OpenURI.OpenDirectory(parent_window, fd, {}) on the desktop
  // portal. `fd` stays the caller's: the implementation passes a duplicate.
  virtual void open_directory(std::string_view parent_window, int fd, BusReply done) = 0;
};

using BusConnectionPtr = std::shared_ptr<SessionBusConnection>;

// Opens connections to the session bus. Safe on any thread; like the calls, connect()
// returns at once and `done` runs later with the connection or the text of the failure.
class SessionBusPort {
 public:
  virtual ~SessionBusPort() = default;
  using Connected = std::function<void(std::expected<BusConnectionPtr, std::string>)>;
  virtual void connect(Connected done) = 0;
};

}  // namespace commands
