/*
 * Checks how directory codes 1 to 23 turn into paths, using an Environment built in memory so that
 * each test fixes the variables, the account home and the program path. Most tests give a table to
 * check_all, which sends every code through lookup and compares the path or the error text. The
 * user-dirs files are real ones under kFixtures, found through HOME or XDG_CONFIG_HOME. The
 * resource directory depends on what lies beside the program, so its fixture builds a temporary
 * tree and changes it between lookups.
 */
#include "commands/base_directory.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using commands::BaseDirectory;
using commands::Environment;
using Result = std::expected<std::string, std::string>;

// The build supplies LUMORA_FIXTURES_DIR. It has to be an absolute path: a test passes a directory
// below it as XDG_CONFIG_HOME, and relative values of that variable are ignored.
const std::string kFixtures = std::string(LUMORA_FIXTURES_DIR) + "/user-dirs";
const std::string kHome = kFixtures + "/home";
// The first name ends the per-application directories (codes 13 to 17, with "/logs" after it for
// 17); the second names the resource directory, as in /usr/lib/Lumora.
constexpr commands::AppNames kNames{"com.zoduviredez.desktop", "Lumora"};

Result ok(std::string s) { return s; }
// Compares the error text too, so a lookup that fails with any other message does not pass as
// unknown.
Result unknown() { return std::unexpected(std::string(commands::kUnknownPath)); }

// By default there is no account home and the program sits in a directory that does not exist.
// Nothing can then be found beside it, and the resource directory depends on APPDIR alone.
Environment fake_env(std::map<std::string, std::string> vars,
                     std::optional<std::string> account_home = std::nullopt,
                     std::optional<std::string> exe = "/nonexistent/bin/lumora-desktop") {
  Environment env;
  // The lambda owns the map, because the parameter is gone once the function returns. A variable
  // set to "" is reported as an empty string and not as nullopt, which lets tests tell empty from
  // unset.
  env.variable = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.account_home = [account_home] { return account_home; };
  env.executable = std::move(exe);
  return env;
}

// The optional is dereferenced without a check, so the code must be in 1 to 23. Codes outside that
// range are tested directly on base_directory_from_code.
Result lookup(const Environment& env, int code) {
  return commands::base_directory(*commands::base_directory_from_code(code), env, kNames);
}

struct Expect {
  int code;
  Result expected;
};

// Rows share one EXPECT, so the setting and the code in the message are what identify a failing
// row. A failure does not stop the rows after it.
void check_all(const Environment& env, const std::vector<Expect>& table, const char* setting) {
  for (const Expect& e : table) {
    EXPECT_EQ(lookup(env, e.code), e.expected) << setting << ", code " << e.code;
  }
}

// Codes 1, 6 to 10, 18 and 23 come from the user-dirs file in the fixture home, where 8 is an
// absolute entry outside the home and 10 has quotes in its name. Code 22 has no fallback under
// HOME, so it is unknown until its variable is set.
TEST(BaseDirectory, EveryCodeFromHomeAndItsUserDirsFile) {
  const std::string app = "com.zoduviredez.desktop";
  check_all(fake_env({{"HOME", kHome}}),
            {
                {1, ok(kHome + "/Music")},
                {2, ok(kHome + "/.cache")},
                {3, ok(kHome + "/.config")},
                {4, ok(kHome + "/.local/share")},
                {5, ok(kHome + "/.local/share")},
                {6, ok(kHome + "/Documents")},
                {7, ok(kHome + "/Downloads")},
                {8, ok("/srv/shared/Pictures")},
                {9, ok(kHome + "/Public")},
                {10, ok(kHome + "/My \"Videos\"")},
                {11, ok("/usr/lib/Lumora")},
                {12, ok("/tmp")},
                {13, ok(kHome + "/.config/" + app)},
                {14, ok(kHome + "/.local/share/" + app)},
                {15, ok(kHome + "/.local/share/" + app)},
                {16, ok(kHome + "/.cache/" + app)},
                {17, ok(kHome + "/.local/share/" + app + "/logs")},
                {18, ok(kHome + "/Desktop")},
                {19, ok(kHome + "/.local/bin")},
                {20, ok(kHome + "/.local/share/fonts")},
                {21, ok(kHome)},
                {22, unknown()},
                {23, ok(kHome + "/Templates")},
            },
            "HOME only");
}

// Code 18 shows two sources at work: the file is found through XDG_CONFIG_HOME, but $HOME inside
// it expands to /home/u. User directories the file does not name are unknown; no default such as
// $HOME/Music is made up. /home/u and /x need not exist, as these paths are only put together.
TEST(BaseDirectory, AbsoluteXdgVariablesWin) {
  const std::string app = "com.zoduviredez.desktop";
  const std::string config = kFixtures + "/partial-config";
  check_all(fake_env({{"HOME", "/home/u"},
                      {"XDG_CACHE_HOME", "/x/cache"},
                      {"XDG_CONFIG_HOME", config},
                      {"XDG_DATA_HOME", "/x/data"},
                      {"XDG_BIN_HOME", "/x/bin"},
                      {"XDG_RUNTIME_DIR", "/run/user/1000"},
                      {"TMPDIR", "/var/tmp"},
                      {"APPDIR", "/tmp/.mount_Lumora"}}),
            {
                // The partial file names only the desktop; its relative music entry is invalid.
                {1, unknown()},
                {2, ok("/x/cache")},
                {3, ok(config)},
                {4, ok("/x/data")},
                {5, ok("/x/data")},
                {6, unknown()},
                {7, unknown()},
                {8, unknown()},
                {9, unknown()},
                {10, unknown()},
                {11, ok("/tmp/.mount_Lumora/usr/lib/Lumora")},
                {12, ok("/var/tmp")},
                {13, ok(config + "/" + app)},
                {14, ok("/x/data/" + app)},
                {15, ok("/x/data/" + app)},
                {16, ok("/x/cache/" + app)},
                {17, ok("/x/data/" + app + "/logs")},
                {18, ok("/home/u/Schreibtisch")},
                {19, ok("/x/bin")},
                {20, ok("/x/data/fonts")},
                {21, ok("/home/u")},
                {22, ok("/run/user/1000")},
                {23, unknown()},
            },
            "absolute XDG variables");
}

// "~/bin" counts as relative, since no shell has expanded the tilde, and an empty value counts as
// unset. Each code then gives its HOME result, except 22, which has nothing to fall back to.
TEST(BaseDirectory, RelativeOrEmptyXdgVariablesAreIgnored) {
  check_all(fake_env({{"HOME", kHome},
                      {"XDG_CACHE_HOME", "cache"},
                      {"XDG_CONFIG_HOME", "relative/config"},
                      {"XDG_DATA_HOME", ""},
                      {"XDG_BIN_HOME", "~/bin"},
                      {"XDG_RUNTIME_DIR", "run/user/1000"},
                      {"TMPDIR", ""}}),
            {
                {1, ok(kHome + "/Music")},
                {2, ok(kHome + "/.cache")},
                {3, ok(kHome + "/.config")},
                {4, ok(kHome + "/.local/share")},
                {12, ok("/tmp")},
                {19, ok(kHome + "/.local/bin")},
                {22, unknown()},
            },
            "relative XDG variables");
}

// A non-empty HOME comes first, then the account entry. With neither, everything built on the home
// is unknown, while codes 12 and 22 still work because they never need it.
TEST(BaseDirectory, HomeFallsBackToTheAccountEntry) {
  check_all(fake_env({}, kHome), {{21, ok(kHome)}, {1, ok(kHome + "/Music")}}, "HOME unset");
  check_all(fake_env({{"HOME", ""}}, kHome), {{21, ok(kHome)}, {2, ok(kHome + "/.cache")}},
            "HOME empty");
  check_all(fake_env({{"XDG_RUNTIME_DIR", "/run/user/7"}}, std::nullopt),
            {
                {1, unknown()},
                {2, unknown()},
                {3, unknown()},
                {14, unknown()},
                {21, unknown()},
                {12, ok("/tmp")},
                {22, ok("/run/user/7")},
            },
            "no home at all");
  // With the config directory given, absolute entries need no home; "$HOME/..." ones do.
  check_all(fake_env({{"XDG_CONFIG_HOME", kHome + "/.config"}}, std::nullopt),
            {{8, ok("/srv/shared/Pictures")}, {1, unknown()}}, "no home, XDG_CONFIG_HOME set");
}

TEST(BaseDirectory, SystemEnvironmentReadsTheRealProcess) {
  const Environment env = Environment::system();
  ASSERT_TRUE(env.executable.has_value());
  // Compares file identity and not text, so a different spelling of the path or a symbolic link to
  // the same program still passes.
  EXPECT_TRUE(std::filesystem::equivalent(*env.executable, "/proc/self/exe"));
  ASSERT_TRUE(env.account_home);
  // The account entry, when this user has one, is what the lookup reports.
  const passwd* entry = ::getpwuid(::getuid());
  // getpwuid gives null when the user has no entry, as can happen in a container. An empty home
  // field is expected to count as no home as well.
  if (entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
    EXPECT_EQ(env.account_home(), std::optional<std::string>(entry->pw_dir));
  } else {
    EXPECT_EQ(env.account_home(), std::nullopt);
  }
}

TEST(UserDirsFile, ParsedAsAShellWouldSourceIt) {
  // Five names survive. Dropped are the comment, the unquoted value, the relative "Pictures", the
  // empty name, the foreign variable, the unclosed quote and the line without an equals sign.
  // Spaces around the name and value and a trailing carriage return are tolerated, the later
  // DOWNLOAD line wins, and "$HOME/" loses its slash. In the file the template value reads a\\b
  // \$x, which unescapes to a\b $x.
  const std::string text =
      "# comment XDG_DESKTOP_DIR=\"/nope\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_MUSIC_DIR = \"/abs/Music\"  \n"
      "XDG_VIDEOS_DIR=$HOME/Unquoted\n"
      "XDG_PICTURES_DIR=\"Pictures\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/first\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/second\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/a\\\\b \\$x\"\r\n"
      "XDG__DIR=\"/empty-name\"\n"
      "OTHER_VAR=\"/x\"\n"
      "XDG_DOCUMENTS_DIR=\"\n"
      "no equals sign here\n";
  const std::map<std::string, std::string> expected = {
      {"DESKTOP", "/h/Desktop"}, {"MUSIC", "/abs/Music"},     {"DOWNLOAD", "/h/second"},
      {"PUBLICSHARE", "/h"},     {"TEMPLATES", "/h/a\\b $x"},
  };
  EXPECT_EQ(commands::parse_user_dirs(text, "/h"), expected);

  // Entries relative to an unknown home are dropped; absolute ones stay.
  const std::map<std::string, std::string> homeless = {{"MUSIC", "/abs/Music"}};
  EXPECT_EQ(commands::parse_user_dirs(text, std::nullopt), homeless);
}

TEST(ResolveDirectory, AppendsThePath) {
  const Environment env = fake_env({{"HOME", "/home/u"}});
  const std::string data = "/home/u/.local/share/com.zoduviredez.desktop";
  struct Case {
    BaseDirectory dir;
    std::optional<std::string> path;
    Result expected;
  };
  // For app_data an absolute path replaces the base, so "/etc/hosts" comes back as it is. For
  // resource, ".." becomes _up_, a leading slash becomes _root_, and "." parts and a trailing
  // slash vanish: "./a/./b/" gives a/b. The runtime row shows that an unknown base stays an error
  // when a path is added.
  const std::vector<Case> cases = {
      {BaseDirectory::app_data, std::nullopt, ok(data)},
      {BaseDirectory::app_data, "sub/file.txt", ok(data + "/sub/file.txt")},
      {BaseDirectory::app_data, "/etc/hosts", ok("/etc/hosts")},
      // Only the resource directory rewrites components, so they cannot leave it.
      {BaseDirectory::resource, "../a", ok("/usr/lib/Lumora/_up_/a")},
      {BaseDirectory::resource, "/etc/x", ok("/usr/lib/Lumora/_root_/etc/x")},
      {BaseDirectory::resource, "./a/./b/", ok("/usr/lib/Lumora/a/b")},
      {BaseDirectory::resource, "", ok("/usr/lib/Lumora")},
      {BaseDirectory::runtime, "x", unknown()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands::resolve_directory(c.dir, c.path, env, kNames), c.expected)
        << static_cast<int>(c.dir) << " " << c.path.value_or("(none)");
  }
}

// The process id and the test name in root_ keep tests that run in parallel out of each other's
// trees.
class ResourceDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("lumora-resource-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left; a stale lib/Lumora or
    // CMakeCache.txt would change which rule applies.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bin");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Builds a new environment on each call, so a test can change the tree between calls and see the
  // effect. Only the bin directory exists; the program file itself is never created.
  Result resource(const std::map<std::string, std::string>& vars = {}) {
    const Environment env =
        fake_env(vars, std::nullopt, (root_ / "bin" / "lumora-desktop").string());
    return commands::base_directory(BaseDirectory::resource, env, kNames);
  }

  std::filesystem::path root_;
};

// The numbers give precedence, and the steps run from weakest to strongest. Each step leaves the
// earlier files in place, so the new result also proves that the stronger rule wins.
TEST_F(ResourceDirectory, RulesInOrder) {
  // 4: nothing next to the program and no APPDIR.
  EXPECT_EQ(resource(), ok("/usr/lib/Lumora"));
  // 3: an application image's mount point.
  EXPECT_EQ(resource({{"APPDIR", "/tmp/.mount_x"}}), ok("/tmp/.mount_x/usr/lib/Lumora"));
  // 2: ../lib/Lumora beside the program, in canonical form, beats APPDIR.
  std::filesystem::create_directories(root_ / "lib" / "Lumora");
  // canonical fails on a path that does not exist, so the directory has to be created first. It
  // also resolves links in the temporary path, which the expected text must match.
  const std::string lib = std::filesystem::canonical(root_ / "lib" / "Lumora").string();
  EXPECT_EQ(resource({{"APPDIR", "/tmp/.mount_x"}}), ok(lib));
  // 1: a development build tree is its own resource directory.
  std::ofstream(root_ / "bin" / "CMakeCache.txt") << "# build tree\n";
  // lib/Lumora still exists here, so this shows the build tree beating it. The expected path is
  // the program's directory as it was passed in, without canonical form.
  EXPECT_EQ(resource(), ok((root_ / "bin").string()));
}

TEST_F(ResourceDirectory, UnreadableExecutableIsUnknown) {
  // No path at all differs from a path with nothing beside it: the latter falls back to
  // /usr/lib/Lumora, the former is an error.
  const Environment env = fake_env({}, std::nullopt, std::nullopt);
  EXPECT_EQ(commands::base_directory(BaseDirectory::resource, env, kNames), unknown());
}

// Checks both ends of the range and their neighbours, so an enumeration shifted by one fails here.
TEST(BaseDirectoryCode, OnlyOneToTwentyThree) {
  EXPECT_FALSE(commands::base_directory_from_code(0).has_value());
  EXPECT_FALSE(commands::base_directory_from_code(24).has_value());
  EXPECT_FALSE(commands::base_directory_from_code(-1).has_value());
  EXPECT_EQ(commands::base_directory_from_code(1), BaseDirectory::audio);
  EXPECT_EQ(commands::base_directory_from_code(23), BaseDirectory::template_dir);
}

}  // namespace
