/*
 * Checks how the launcher starts other programs and how it rewrites targets for WSL. The launch
 * tests put fake shell scripts in temporary directories, make these the whole PATH, call the
 * launcher and wait for the file in which a script records its arguments. A launched program runs
 * detached, so that file may appear only after the call has returned. The WSL tests compare
 * command lines and converted paths as text, or run the detection on fixture files.
 */
#include "commands/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using commands::LaunchCommand;

namespace {

const std::string kUrl = "https://example.org/a/b?q=1#frag";

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lumora-launcher-XXXXXX").string();
    // mkdtemp overwrites the trailing X's in the buffer it is given, so the template must be a
    // writable string, and `tmpl` holds the real name only after the call.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a filesystem error from being thrown, since an exception
    // leaving a destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Replaces PATH for the lifetime of the guard; the launcher reads it at each call.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    // The value is copied because a later setenv may invalidate the pointer from getenv. An unset
    // PATH leaves `old_` empty, so the destructor can tell unset from set to an empty string.
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  // The temporary stream is closed at the end of this statement. No write handle then remains
  // open, which would make Linux refuse to execute the script.
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// A fake program that writes its arguments, one a line, to <records>/<name>.args. The file is
// renamed into place so a reader never sees half of it.
void write_recorder(const fs::path& dir, const std::string& name, const fs::path& records,
                    bool executable = true, bool interpreter_line = true) {
  // The script sets its own PATH because it inherits the test's, where `mv` cannot be found. The
  // output path stands in single quotes in the script, so it must not contain one.
  const std::string out = (records / (name + ".args")).string();
  write_file(dir / name,
             std::string(interpreter_line ? "#!/bin/sh\n" : "") +
                 "PATH=/usr/bin:/bin\nprintf '%s\\n' \"$@\" > '" + out + ".part'\nmv '" + out +
                 ".part' '" + out + "'\n",
             executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Waits for a file written by a launched program. The timeout only keeps a broken launch from
// hanging the suite; nothing is asserted about how long it took.
std::optional<std::string> wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) {
      std::ifstream in(path);
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Splits at newlines, matching the recorder's one argument a line. An argument containing a
// newline would read as two, and a run without arguments reads as one empty string, because printf
// applies its format once even with nothing to print.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A timeout gives nullopt, which equals no argument list, so a comparison with the expected
// arguments fails rather than passing on an empty result.
std::optional<std::vector<std::string>> recorded_args(const fs::path& records,
                                                      const std::string& name) {
  auto text = wait_for_file(records / (name + ".args"));
  if (!text) return std::nullopt;
  return lines(*text);
}

using Args = std::vector<std::string>;

}  // namespace

// ---- Candidate fallback against a PATH of fake programs. ----

TEST(LauncherFallback, FirstPresentCandidateGetsItsArguments) {
  struct Case {
    std::vector<std::string> present;
    std::string expected_program;
    Args expected_args;
  };
  const std::vector<Case> cases = {
      {{"xdg-open", "gio", "gnome-open", "kde-open"}, "xdg-open", {kUrl}},
      {{"gio", "kde-open"}, "gio", {"open", kUrl}},
      {{"gnome-open"}, "gnome-open", {kUrl}},
      {{"kde-open"}, "kde-open", {kUrl}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_program);
    TempDir bin, records;
    for (const auto& p : c.present) write_recorder(bin.path(), p, records.path());
    // PATH now holds only the fake programs, so a handler installed on the machine cannot be
    // started. The guard is declared after the directories and is destroyed before them, restoring
    // PATH before they are deleted.
    ScopedPath path(bin.path().string());
    const auto result = commands::open_url(kUrl, std::nullopt);
    ASSERT_TRUE(result.has_value()) << result.error();
    // This wait comes before the absence checks below, which look once and do not wait.
    EXPECT_EQ(recorded_args(records.path(), c.expected_program), c.expected_args);
    // Only the first program that started may have run.
    for (const auto& p : c.present) {
      if (p != c.expected_program) {
        EXPECT_FALSE(fs::exists(records.path() / (p + ".args"))) << p;
      }
    }
  }
}

TEST(LauncherFallback, NoCandidateGivesTheLastSystemError) {
  TempDir bin;
  ScopedPath path(bin.path().string());
  const auto result = commands::open_url(kUrl, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(LauncherFallback, NonExecutableFilesAreSkippedAndReported) {
  {
    SCOPED_TRACE("non-executable xdg-open, executable gio");
    TempDir bin, records;
    // The file can be read and written but has no execute bit, so starting it fails with EACCES,
    // and the launcher goes on to `gio`.
    write_recorder(bin.path(), "xdg-open", records.path(), /*executable=*/false);
    write_recorder(bin.path(), "gio", records.path());
    ScopedPath path(bin.path().string());
    ASSERT_TRUE(commands::open_url(kUrl, std::nullopt).has_value());
    EXPECT_EQ(recorded_args(records.path(), "gio"), (Args{"open", kUrl}));
  }
  {
    SCOPED_TRACE("a later PATH entry holds the executable one");
    TempDir first, second, records;
    write_recorder(first.path(), "xdg-open", records.path(), /*executable=*/false);
    write_recorder(second.path(), "xdg-open", records.path());
    ScopedPath path(first.path().string() + ":" + second.path().string());
    ASSERT_TRUE(commands::open_url(kUrl, std::nullopt).has_value());
    EXPECT_EQ(recorded_args(records.path(), "xdg-open"), Args{kUrl});
  }
  {
    SCOPED_TRACE("the last candidate is not executable, and absent from a later PATH entry");
    TempDir bin, empty, records;
    write_recorder(bin.path(), "kde-open", records.path(), /*executable=*/false);
    ScopedPath path(bin.path().string() + ":" + empty.path().string());
    const auto result = commands::open_url(kUrl, std::nullopt);
    ASSERT_FALSE(result.has_value());
    // In the first directory kde-open gives EACCES (13), in the second ENOENT (2). The permission
    // error must survive the rest of the search, since "no such file" would hide the file that was
    // found.
    EXPECT_EQ(result.error(), "Permission denied (os error 13)");
  }
}

TEST(LauncherFallback, ExecutableWithoutInterpreterLineRunsAsShellScript) {
  TempDir bin, records;
  // Without a `#!` line the kernel refuses the file with ENOEXEC. A correct record shows that it
  // was run by a shell instead, with its argument unchanged.
  write_recorder(bin.path(), "xdg-open", records.path(), /*executable=*/true,
                 /*interpreter_line=*/false);
  ScopedPath path(bin.path().string());
  ASSERT_TRUE(commands::open_url(kUrl, std::nullopt).has_value());
  EXPECT_EQ(recorded_args(records.path(), "xdg-open"), Args{kUrl});
}

TEST(LauncherNamedProgram, RunsOnlyThatProgram) {
  TempDir bin, records;
  write_recorder(bin.path(), "xdg-open", records.path());
  write_recorder(bin.path(), "my-browser", records.path());
  ScopedPath path(bin.path().string());

  ASSERT_TRUE(commands::open_url(kUrl, "my-browser").has_value());
  EXPECT_EQ(recorded_args(records.path(), "my-browser"), Args{kUrl});

  // A missing named program fails on its own: the default handler is not a fallback.
  const auto missing = commands::open_url(kUrl, "no-such-browser");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(records.path() / "xdg-open.args"));
}

TEST(LauncherNamedProgram, InAppBrowserMeansTheDefaultHandler) {
  TempDir bin, records;
  write_recorder(bin.path(), "xdg-open", records.path());
  ScopedPath path(bin.path().string());
  // This name is a keyword and not a program: no such file is in PATH, and the call still succeeds
  // through xdg-open.
  ASSERT_TRUE(commands::open_url(kUrl, "inAppBrowser").has_value());
  EXPECT_EQ(recorded_args(records.path(), "xdg-open"), Args{kUrl});
}

TEST(LauncherSpawn, TextWithNulIsRefusedRatherThanCut) {
  TempDir bin, records;
  write_recorder(bin.path(), "xdg-open", records.path());
  ScopedPath path(bin.path().string());
  // The length is spelt out because construction from a plain literal would stop at the NUL: 20
  // characters of URL, 1 NUL and 6 more make 27. Passed on as a C string, the target would lose
  // everything after the 20th character.
  const std::string target("https://example.org/\0--evil", 27);
  const auto result = commands::open_url(target, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Invalid argument (os error 22)");
}

TEST(LauncherSpawn, StartsDetachedOnNullDevicesWithoutLeavingAZombie) {
  TempDir bin, records;
  // An inheritable descriptor of the caller that the launched program must not receive.
  const int leak = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the launched program does get, so the check
  // needs a descriptor of 3 or more. It was opened without O_CLOEXEC, so exec alone would not
  // close it.
  ASSERT_GE(leak, 3);
  const std::string out = (records.path() / "probe.args").string();
  // The script reports six lines: the targets of its three standard streams, whether the caller's
  // descriptor number is open, its process id and its session id. The session is field 6 of
  // /proc/$$/stat; cutting at spaces works because the program name, field 2, contains none.
  write_file(bin.path() / "probe",
             "#!/bin/sh\nPATH=/usr/bin:/bin\n"
             "in=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink "
             "/proc/$$/fd/2)\n"
             "if [ -e /proc/$$/fd/" +
                 std::to_string(leak) +
                 " ]; then fd=open; else fd=closed; fi\n"
                 "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                 "printf '%s\\n' \"$in\" \"$o\" \"$e\" \"$fd\" \"$$\" \"$sid\" > '" +
                 out + ".part'\nmv '" + out + ".part' '" + out + "'\n",
             fs::perms::owner_all);
  ScopedPath path(bin.path().string());

  const auto result = commands::spawn_detached({"probe", {}});
  ::close(leak);
  ASSERT_TRUE(result.has_value()) << result.error();

  // The intermediate child is already reaped and the program is not our child.
  int status = 0;
  // waitpid returns 0 while some child still runs, a process id for an exited child not yet
  // reaped, and -1 with ECHILD when there are no children. The check thus covers both cases, and
  // needs a test process with no other children.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  const auto seen = recorded_args(records.path(), "probe");
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->size(), 6u);
  EXPECT_EQ((*seen)[0], "/dev/null");
  EXPECT_EQ((*seen)[1], "/dev/null");
  EXPECT_EQ((*seen)[2], "/dev/null");
  EXPECT_EQ((*seen)[3], "closed");
  EXPECT_EQ((*seen)[4], (*seen)[5]) << "the program leads a session of its own";
  EXPECT_NE((*seen)[5], std::to_string(::getsid(0)));
}

// ---- WSL: candidates, path conversion, Start-Process line, detection. ----

TEST(LauncherWsl, CandidateOrder) {
  // The distribution name is given here too, but with the WSL flag off it has no effect: the path
  // is not converted.
  const auto native = commands::default_handler_candidates("/mnt/c/x", false, "Debian");
  ASSERT_EQ(native.size(), 4u);
  EXPECT_EQ(native[0].program, "xdg-open");
  EXPECT_EQ(native[0].args, Args{"/mnt/c/x"});
  EXPECT_EQ(native[1].program, "gio");
  EXPECT_EQ(native[1].args, (Args{"open", "/mnt/c/x"}));
  EXPECT_EQ(native[2].program, "gnome-open");
  EXPECT_EQ(native[3].program, "kde-open");
  EXPECT_EQ(native[3].args, Args{"/mnt/c/x"});

  const auto wsl = commands::default_handler_candidates("/mnt/c/x", true, "Debian");
  ASSERT_EQ(wsl.size(), 5u);
  EXPECT_EQ(wsl[0].program, "powershell.exe");
  EXPECT_EQ(wsl[0].args, (Args{"-NoProfile", "-Command", "Start-Process -FilePath 'C:\\x'"}));
  EXPECT_EQ(wsl[1].program, "xdg-open");
  EXPECT_EQ(wsl[1].args, Args{"/mnt/c/x"});  // the other candidates get the target unchanged
}

TEST(LauncherWsl, PowerShellIsTriedFirstThenTheUsualCandidates) {
  const std::string target = "/mnt/c/Users/o'neil/a b.txt";
  {
    TempDir bin, records;
    write_recorder(bin.path(), "powershell.exe", records.path());
    write_recorder(bin.path(), "xdg-open", records.path());
    ScopedPath path(bin.path().string());
    ASSERT_TRUE(
        commands::launch_first(commands::default_handler_candidates(target, true, "Debian")));
    // The path is converted first and quoted second: /mnt/c becomes C:, slashes become
    // backslashes, and the quote in o'neil is doubled for PowerShell. The space needs nothing, as
    // the whole path stands in quotes.
    EXPECT_EQ(
        recorded_args(records.path(), "powershell.exe"),
        (Args{"-NoProfile", "-Command", "Start-Process -FilePath 'C:\\Users\\o''neil\\a b.txt'"}));
    EXPECT_FALSE(fs::exists(records.path() / "xdg-open.args"));
  }
  {
    TempDir bin, records;
    write_recorder(bin.path(), "xdg-open", records.path());
    ScopedPath path(bin.path().string());
    ASSERT_TRUE(
        commands::launch_first(commands::default_handler_candidates(target, true, "Debian")));
    EXPECT_EQ(recorded_args(records.path(), "xdg-open"), Args{target});
  }
}

TEST(LauncherWsl, PathConversion) {
  struct Case {
    std::string target;
    std::optional<std::string> distro;
    std::string expected;
  };
  // A drive mount is /mnt/ plus exactly one letter, then the end or a slash; the letter is
  // upper-cased. So /mnt/cd/x and /mnt/1/x go to the distribution share. An empty name still
  // counts as known, leaving two backslashes in a row after wsl$. Relative paths and URLs pass
  // through unchanged.
  const std::vector<Case> cases = {
      {"/mnt/c", std::nullopt, "C:\\"},
      {"/mnt/c/", std::nullopt, "C:\\"},
      {"/mnt/c/Users/me/file.txt", std::nullopt, "C:\\Users\\me\\file.txt"},
      {"/mnt/D/a/b/", "Debian", "D:\\a\\b\\"},
      // Not a drive mount: the distribution share if its name is known, else unchanged.
      {"/mnt/cd/x", "Debian", "\\\\wsl$\\Debian\\mnt\\cd\\x"},
      {"/mnt/cd/x", std::nullopt, "/mnt/cd/x"},
      {"/mnt/1/x", "Debian", "\\\\wsl$\\Debian\\mnt\\1\\x"},
      {"/mnt/", "Debian", "\\\\wsl$\\Debian\\mnt\\"},
      {"/home/me/a b", "Ubuntu", "\\\\wsl$\\Ubuntu\\home\\me\\a b"},
      {"/home/me", "", "\\\\wsl$\\\\home\\me"},
      {"/home/me", std::nullopt, "/home/me"},
      {"mnt/c/x", "Debian", "mnt/c/x"},
      {"https://example.org/a/b", "Debian", "https://example.org/a/b"},
      // Text that is not UTF-8 never takes the drive form.
      {"/mnt/c/\xff", "Debian", "\\\\wsl$\\Debian\\mnt\\c\\\xff"},
      {"/mnt/c/\xff", std::nullopt, "/mnt/c/\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.distro.value_or("<unset>"));
    std::optional<std::string_view> distro;
    if (c.distro) distro = *c.distro;
    EXPECT_EQ(commands::wsl_windows_path(c.target, distro), c.expected);
  }
}

TEST(LauncherWsl, StartProcessLineQuotesTheTarget) {
  struct Case {
    std::string target;
    std::string expected;
  };
  // Targets are converted before quoting, and URLs keep their slashes. In the third row the two
  // quotes at the end become four, and the closing one makes five. Double typographic quotes and
  // the dash are not doubled.
  const std::vector<Case> cases = {
      {"https://example.org/", "Start-Process -FilePath 'https://example.org/'"},
      {"https://example.org/?q=it's", "Start-Process -FilePath 'https://example.org/?q=it''s'"},
      {"/mnt/c/o'brien/''", "Start-Process -FilePath 'C:\\o''brien\\'''''"},
      // PowerShell closes single-quoted strings at typographic single quotes too.
      {"/x/\u2018a\u2019b\u201a\u201b",
       "Start-Process -FilePath "
       "'\\\\wsl$\\D\\x\\\u2018\u2018a\u2019\u2019b\u201a\u201a"
       "\u201b\u201b'"},
      {"\u201c\u2014", "Start-Process -FilePath '\u201c\u2014'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(commands::wsl_start_process_command(c.target, "D"), c.expected);
  }
}

TEST(LauncherWsl, Detection) {
  const fs::path dir = fs::path(LUMORA_FIXTURES_DIR) / "launcher";
  const std::string missing = (dir / "does-not-exist").string();
  // A null name becomes a path that does not exist, which stands for an unreadable probe file or
  // for the lack of .dockerenv.
  auto at = [&](const char* name) { return name ? (dir / name).string() : missing; };
  struct Case {
    const char* name;
    const char* osrelease;
    const char* version;
    const char* dockerenv;
    const char* cgroup;
    bool expected;
  };
  // Either kernel file naming WSL is enough for a yes, and either container marker overrules it,
  // so the rows vary these one at a time around the plain WSL and native cases.
  const std::vector<Case> cases = {
      {"WSL 2", "osrelease_wsl2", "version_native", nullptr, "cgroup_host", true},
      {"WSL 1, upper case", "osrelease_wsl1", "version_wsl1", nullptr, "cgroup_host", true},
      {"native kernel", "osrelease_native", "version_native", nullptr, "cgroup_host", false},
      {"version only", nullptr, "version_wsl1", nullptr, "cgroup_host", true},
      {"osrelease without it, version with it", "osrelease_native", "version_wsl1", nullptr,
       "cgroup_host", true},
      {"nothing readable", nullptr, nullptr, nullptr, nullptr, false},
      {"WSL, .dockerenv", "osrelease_wsl2", "version_wsl1", "dockerenv", "cgroup_host", false},
      {"WSL, docker cgroup", "osrelease_wsl2", "version_wsl1", nullptr, "cgroup_docker", false},
      {"version WSL, docker cgroup", nullptr, "version_wsl1", nullptr, "cgroup_docker", false},
      {"native, docker", "osrelease_native", "version_native", "dockerenv", "cgroup_docker", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const commands::WslProbePaths paths{at(c.osrelease), at(c.version), at(c.dockerenv),
                                        at(c.cgroup)};
    EXPECT_EQ(commands::detect_wsl(paths), c.expected);
  }
}
