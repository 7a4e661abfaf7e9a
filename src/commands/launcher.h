#pragma once

// Hands a URL or a path to the desktop: the default handler, or one named program, started as a
// detached process that the shell never waits for. Safe to call from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

// Program absent or "inAppBrowser": the desktop's default handler, trying each candidate launcher
// in turn. Any other program: that program alone, looked up on PATH, with `target` as its only
// argument and no fallback. The error is the system error of the last attempt, in the form
// "No such file or directory (os error 2)".
std::expected<void, std::string> open_url(std::string_view target,
                                          std::optional<std::string_view> program);

// ---- Pieces exposed for tests and for callers that need one step alone. ----

struct LaunchCommand {
  std::string program;            // looked up on PATH unless it contains a '/'
  std::vector<std::string> args;  // arguments after argv[0]
};

// Starts `command` detached: descriptors on /dev/null, double fork, new session. Returns once the
// program has been executed (or failed to be); never waits for it to finish.
std::expected<void, std::string> spawn_detached(const LaunchCommand& command);

// The default-handler candidates for `target`, in the order they are tried. `wsl` adds the
// PowerShell candidate first; `wsl_distro_name` is the value of WSL_DISTRO_NAME, if set.
std::vector<LaunchCommand> default_handler_candidates(
    std::string_view target, bool wsl, std::optional<std::string_view> wsl_distro_name);

// Tries the candidates in order; the first that starts wins, otherwise the last error is returned.
std::expected<void, std::string> launch_first(const std::vector<LaunchCommand>& candidates);

// Windows form of a WSL path: "/mnt/c/x/y" -> "C:\x\y", another absolute path ->
// "\\wsl$\<distro>\..." when the distribution name is known, anything else (every URL) unchanged.
std::string wsl_windows_path(std::string_view target,
                             std::optional<std::string_view> wsl_distro_name);

// The "Start-Process -FilePath '...'" command text, quotes escaped for a single-quoted string.
std::string wsl_start_process_command(std::string_view target,
                                      std::optional<std::string_view> wsl_distro_name);

// Files consulted to decide whether the process runs under WSL (and not in a container there).
struct WslProbePaths {
  std::string osrelease = "/proc/sys/kernel/osrelease";
  std::string version = "/proc/version";
  std::string dockerenv = "/.dockerenv";
  std::string cgroup = "/proc/self/cgroup";
};

// Uncached detection over the given files.
bool detect_wsl(const WslProbePaths& paths);

// Detection over the real files, computed once per process.
bool running_under_wsl();

}  // namespace commands
