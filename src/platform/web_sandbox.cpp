/*
 * Tries one bubblewrap start, turns its outcome into success or a readable reason, and switches
 * the sandbox on for a web context. The probe's constructor spawns the child and returns without
 * waiting; finish() drains its stderr, reaps it and chooses the error text. The destructor does
 * the same wait when nobody called finish().
 */
#include "platform/web_sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform {

WebSandboxProbe::WebSandboxProbe(const char* bubblewrap, const char* dbus_proxy) {
  // The namespaces, /proc and /dev of the engine's own start; what runs inside is the proxy
  // the engine starts first, so a proxy that cannot run inside is found as well.
  const char* argv[] = {bubblewrap,
                        "--die-with-parent",
                        "--unshare-all",
                        "--new-session",
                        "--ro-bind",
                        "/",
                        "/",
                        "--proc",
                        "/proc",
                        "--dev",
                        "/dev",
                        "--",
                        dbus_proxy,
                        "--version",
                        nullptr};
  GError* error = nullptr;
  GPid pid = -1;
  // DO_NOT_REAP_CHILD leaves the child to the waitpid in finish(); otherwise GLib would reap it
  // and the exit status would be lost. With no search-path flag, argv[0] is used as a path as it
  // stands.
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<char**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDIN_FROM_DEV_NULL),
          nullptr, nullptr, &pid, nullptr, nullptr, &stderr_fd_, &error)) {
    // pid_ stays -1 here, which makes finish() return this text instead of waiting.
    spawn_error_ = error != nullptr ? error->message : "it could not be started";
    g_clear_error(&error);
    stderr_fd_ = -1;
    return;
  }
  pid_ = pid;
}

WebSandboxProbe::~WebSandboxProbe() {
  if (pid_ > 0) (void)finish();
}

// The outcome is not stored and pid_ is reset, so a caller must keep the answer of the first call
// that waited.
std::expected<void, std::string> WebSandboxProbe::finish() {
  if (pid_ <= 0) {
    if (!spawn_error_.empty()) return std::unexpected(spawn_error_);
    return {};
  }
  std::string output;
  if (stderr_fd_ >= 0) {
    char buffer[512];
    // Read to the end before waiting: a child blocked on a full pipe would never exit. The size is
    // tested before appending, so output can reach 4095 + 512 = 4607 bytes.
    for (;;) {
      const ssize_t n = ::read(stderr_fd_, buffer, sizeof buffer);
      if (n > 0) {
        // Only the first line is reported; the rest is read so the child never blocks.
        if (output.size() < 4096) output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ::close(stderr_fd_);
    stderr_fd_ = -1;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};

  std::string_view text(output);
  // Takes the first line that is not blank. For "\r\nbwrap: failed\n" the first line trims to
  // nothing, and "bwrap: failed" is returned.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) return std::unexpected(std::string(line));
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Tested before the status is decoded, since waitpid fills it in only on success.
  if (waited <= 0) return std::unexpected(std::string("it could not be waited for"));
  if (WIFSIGNALED(status)) {
    return std::unexpected("it was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return std::unexpected("it exited with status " + std::to_string(WEXITSTATUS(status)));
}

void enable_web_sandbox(WebKitWebContext* web_context) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && wayland[0] == '/' && g_file_test(wayland, G_FILE_TEST_EXISTS)) {
    // TRUE asks for a read-only bind.
    webkit_web_context_add_path_to_sandbox(web_context, wayland, TRUE);
  }
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
}

std::string sandbox_off_notice(const std::string& reason) {
  return "lumora-desktop: web pages run without the engine's sandbox: bubblewrap cannot start "
         "here (" +
         reason + ")\n";
}

// Unset, empty and "0" all count as not disabled; any other value, even "false", counts as
// disabled.
bool sandbox_disabled_by_environment() {
  const char* value = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace platform
