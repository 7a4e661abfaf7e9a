// Whether the engine's web processes can run in its bubblewrap sandbox here.
//
// Asked for, the engine starts every web process (and its D-Bus proxy) in bubblewrap; where
// bubblewrap cannot start (not installed, no user namespaces, a container that forbids
// mounting /proc) it does not fall back but ends the whole program. So the shell tries the
// same start once itself, before the first web context is made, and asks for the sandbox
// only when it worked.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <string>

namespace platform {

// Where the engine looks for its helpers: fixed paths built into it, not PATH.
inline constexpr char kBubblewrapPath[] = "/usr/bin/bwrap";
inline constexpr char kDbusProxyPath[] = "/usr/bin/xdg-dbus-proxy";

// One start of bubblewrap with the namespaces the engine asks for, running the D-Bus proxy
// the engine runs in it. Started early and finished later, so that the start-up's other work
// runs meanwhile. Not copyable; a probe never finished is waited for when it goes.
class WebSandboxProbe {
 public:
  explicit WebSandboxProbe(const char* bubblewrap = kBubblewrapPath,
                           const char* dbus_proxy = kDbusProxyPath);
  ~WebSandboxProbe();
  WebSandboxProbe(const WebSandboxProbe&) = delete;
  WebSandboxProbe& operator=(const WebSandboxProbe&) = delete;

  // Waits for the start to end. The error says why the sandbox cannot be used: bubblewrap's
  // own first line, the reason it could not be started, or how it ended.
  std::expected<void, std::string> finish();

 private:
  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  std::string spawn_error_;
};

// Asks `web_context` for the sandbox, before it has made any web process. The engine binds the
// display's socket into it only where it expects one: a Wayland socket named by an absolute
// WAYLAND_DISPLAY (outside the runtime folder) is added here, or the web process could not
// reach the display and the engine would end the program.
void enable_web_sandbox(WebKitWebContext* web_context);

// The one line the shell writes when it starts without the sandbox.
std::string sandbox_off_notice(const std::string& reason);

// The user has switched the engine's sandbox off itself (the engine's own variable): then
// there is nothing to probe.
bool sandbox_disabled_by_environment();

}  // namespace platform
