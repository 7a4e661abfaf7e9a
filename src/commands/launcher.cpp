#include "commands/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/os_error.h"
#include "url/utf8.h"

extern char** environ;

namespace commands {
namespace {

std::unexpected<std::string> fail(int err) { return std::unexpected(app::os_error_text(err)); }

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The file names execve should try, in order, mirroring execvp's PATH search: a name with a '/'
// is used as is; otherwise each PATH entry (empty entry: the current directory) is tried.
// Resolved in the parent because execvp is not async-signal-safe in a forked child.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env != nullptr ? path_env : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    const std::size_t colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    std::string full(dir.empty() ? "." : dir);
    full += '/';
    full += program;
    out.push_back(std::move(full));
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

[[noreturn]] void write_errno_and_exit(int fd, int err) {
  // A 4-byte write to a pipe is atomic; nothing useful can be done if it fails.
  [[maybe_unused]] const ssize_t ignored = ::write(fd, &err, sizeof err);
  ::_exit(127);
}

// What the grandchild executes, all built before fork.
struct ExecPlan {
  char* const* files;  // candidate file names, in PATH order
  std::size_t file_count;
  char* const* argv;
  char** shell_argv;  // "/bin/sh", <file>, arguments...: for executables without "#!" line
};

// Runs in the forked grandchild: only async-signal-safe calls from here on.
[[noreturn]] void exec_grandchild(int error_fd, int null_fd, const ExecPlan& plan) {
  ::setsid();
  if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 ||
      ::dup2(null_fd, STDERR_FILENO) < 0) {
    write_errno_and_exit(error_fd, errno);
  }
  // The launched program must not inherit the shell's sockets and files; the error pipe is
  // already close-on-exec, so marking everything from 3 up keeps it working until exec.
#ifdef SYS_close_range
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
  // Start the handler with the default signal state, not the shell's (SIGPIPE is ignored there).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGPIPE, &default_action, nullptr);
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);

  // Same error choice as execvp: keep searching past entries that do not hold the program, and
  // report "permission denied" seen anywhere on the path in preference to "not found".
  int err = ENOENT;
  bool saw_eacces = false;
  for (std::size_t i = 0; i < plan.file_count; ++i) {
    ::execve(plan.files[i], plan.argv, environ);
    err = errno;
    if (err == ENOEXEC) {
      // Like execvp: an executable text file without an interpreter line is a shell script.
      plan.shell_argv[1] = plan.files[i];
      ::execve(plan.shell_argv[0], plan.shell_argv, environ);
      err = errno;
    }
    if (err == EACCES) {
      saw_eacces = true;
    } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
               err != ETIMEDOUT) {
      write_errno_and_exit(error_fd, err);
    }
  }
  write_errno_and_exit(error_fd, saw_eacces ? EACCES : err);
}

std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = !in.bad();
  return text;
}

bool contains_microsoft(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text.find("microsoft") != std::string::npos;
}

bool in_container(const WslProbePaths& paths) {
  std::error_code ec;
  if (std::filesystem::exists(paths.dockerenv, ec)) return true;
  bool ok = false;
  const std::string cgroup = read_file(paths.cgroup, ok);
  return ok && cgroup.find("docker") != std::string::npos;
}

std::string slashes_to_backslashes(std::string_view s) {
  std::string out(s);
  std::ranges::replace(out, '/', '\\');
  return out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::expected<void, std::string> spawn_detached(const LaunchCommand& command) {
  // Everything the children need is built here: after fork only async-signal-safe calls follow.
  if (has_nul(command.program) ||
      std::ranges::any_of(command.args, [](const std::string& a) { return has_nul(a); })) {
    // execve would silently cut the text at the NUL and start something other than was asked.
    return fail(EINVAL);
  }
  std::vector<std::string> files = exec_candidates(command.program);
  if (files.empty()) return fail(ENOENT);
  std::vector<char*> file_ptrs;
  file_ptrs.reserve(files.size());
  for (auto& f : files) file_ptrs.push_back(f.data());

  std::string argv0 = command.program;
  std::vector<std::string> args = command.args;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(argv0.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::vector<char*> shell_argv;
  shell_argv.reserve(args.size() + 3);
  shell_argv.push_back(shell.data());
  shell_argv.push_back(nullptr);  // the file, filled in by the grandchild
  for (auto& a : args) shell_argv.push_back(a.data());
  shell_argv.push_back(nullptr);
  const ExecPlan plan{file_ptrs.data(), file_ptrs.size(), argv.data(), shell_argv.data()};

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return fail(errno);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) {
    const int err = errno;
    ::close(null_fd);
    return fail(err);
  }

  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(null_fd);
    return fail(err);
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) write_errno_and_exit(pipe_fds[1], errno);
    if (grandchild > 0) ::_exit(0);
    exec_grandchild(pipe_fds[1], null_fd, plan);
  }

  ::close(pipe_fds[1]);
  ::close(null_fd);
  // Reap the intermediate child at once so no zombie is left; the grandchild is reparented.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }

  // EOF without data: the exec succeeded and the close-on-exec pipe closed with it.
  int child_errno = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&child_errno);
  while (got < sizeof child_errno) {
    const ssize_t n = ::read(pipe_fds[0], bytes + got, sizeof child_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[0]);
  if (got == 0) return {};
  if (got < sizeof child_errno || child_errno == 0) return fail(EIO);
  return fail(child_errno);
}

std::string wsl_windows_path(std::string_view target,
                             std::optional<std::string_view> wsl_distro_name) {
  constexpr std::string_view mnt = "/mnt/";
  if (url::detail::is_valid_utf8(target) && target.starts_with(mnt) && target.size() > mnt.size() &&
      is_ascii_letter(target[mnt.size()])) {
    const char drive = static_cast<char>(target[mnt.size()] & ~0x20);  // ASCII upper case
    const std::string_view rest = target.substr(mnt.size() + 1);
    if (rest.empty()) return std::string{drive} + ":\\";
    if (rest.front() == '/')
      return std::string{drive} + ":\\" + slashes_to_backslashes(rest.substr(1));
  }
  if (target.starts_with('/') && wsl_distro_name) {
    return "\\\\wsl$\\" + std::string(*wsl_distro_name) + slashes_to_backslashes(target);
  }
  return std::string(target);
}

std::string wsl_start_process_command(std::string_view target,
                                      std::optional<std::string_view> wsl_distro_name) {
  const std::string converted = wsl_windows_path(target, wsl_distro_name);
  std::string out = "Start-Process -FilePath '";
  out.reserve(out.size() + converted.size() + 8);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    const char c = converted[i];
    if (c == '\'') {
      out += "''";
      continue;
    }
    // PowerShell also ends a single-quoted string at U+2018..U+201B (E2 80 98..9B in UTF-8);
    // doubling them keeps a target from closing the quote and adding commands of its own.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < converted.size() &&
        static_cast<unsigned char>(converted[i + 1]) == 0x80 &&
        static_cast<unsigned char>(converted[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(converted[i + 2]) <= 0x9B) {
      const std::string_view quote = std::string_view(converted).substr(i, 3);
      out += quote;
      out += quote;
      i += 2;
      continue;
    }
    out += c;
  }
  out += '\'';
  return out;
}

std::vector<LaunchCommand> default_handler_candidates(
    std::string_view target, bool wsl, std::optional<std::string_view> wsl_distro_name) {
  const std::string t(target);
  std::vector<LaunchCommand> out;
  if (wsl) {
    out.push_back({"powershell.exe",
                   {"-NoProfile", "-Command", wsl_start_process_command(target, wsl_distro_name)}});
  }
  out.push_back({"xdg-open", {t}});
  out.push_back({"gio", {"open", t}});
  out.push_back({"gnome-open", {t}});
  out.push_back({"kde-open", {t}});
  return out;
}

std::expected<void, std::string> launch_first(const std::vector<LaunchCommand>& candidates) {
  std::expected<void, std::string> last = fail(ENOENT);
  for (const auto& candidate : candidates) {
    last = spawn_detached(candidate);
    if (last) return last;
  }
  return last;
}

bool detect_wsl(const WslProbePaths& paths) {
  bool ok = false;
  const std::string osrelease = read_file(paths.osrelease, ok);
  if (ok && contains_microsoft(osrelease)) return !in_container(paths);
  const std::string version = read_file(paths.version, ok);
  return ok && contains_microsoft(version) && !in_container(paths);
}

bool running_under_wsl() {
  static std::once_flag once;
  static bool wsl = false;
  std::call_once(once, [] { wsl = detect_wsl(WslProbePaths{}); });
  return wsl;
}

std::expected<void, std::string> open_url(std::string_view target,
                                          std::optional<std::string_view> program) {
  if (program && *program != "inAppBrowser") {
    return spawn_detached({std::string(*program), {std::string(target)}});
  }
  const bool wsl = running_under_wsl();
  std::optional<std::string> distro;
  if (wsl) {
    if (const char* value = std::getenv("WSL_DISTRO_NAME")) distro = value;
  }
  return launch_first(default_handler_candidates(target, wsl, distro));
}

}  // namespace commands
