/*
 * Checks how the data directory's path is chosen from two optional base directories, and how
 * app::ensure_private_directory creates or tightens that directory on a real file system. The path
 * tests are pure string work and touch no disk. The others share a fixture that gives each test
 * its own temporary root and a known umask, then inspect modes with stat and collect the reported
 * lines through a callback.
 */
#include "app/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kId = "com.zoduviredez.desktop";

TEST(DataDirectory, PathFollowsXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    const char* expected;  // nullptr: "unknown path"
  };
  // The XDG value is used when it is absolute, and then no home is needed. A relative or empty one
  // is passed over for home plus ".local/share". An empty home counts as none, so the last row
  // ends in the error.
  const Case cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg/com.zoduviredez.desktop"},
      {"/data/xdg/", "/home/u", "/data/xdg/com.zoduviredez.desktop"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.zoduviredez.desktop"},
      {"relative/dir", "/home/u", "/home/u/.local/share/com.zoduviredez.desktop"},
      {"", "/home/u", "/home/u/.local/share/com.zoduviredez.desktop"},
      {"/data/xdg", std::nullopt, "/data/xdg/com.zoduviredez.desktop"},
      {std::nullopt, std::nullopt, nullptr},
      {"relative", "", nullptr},
  };
  for (const auto& c : cases) {
    auto path = app::data_directory_path(c.xdg, c.home, kId);
    if (c.expected == nullptr) {
      ASSERT_FALSE(path.has_value()) << *path;
      EXPECT_EQ(path.error(), "unknown path");
    } else {
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(path->lexically_normal(), fs::path(c.expected));
    }
  }
}

// The umask belongs to the whole process, so it is saved before each test and put back afterwards.
class DataDirectoryCreation : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // picked.
    char pattern[] = "/tmp/lumora-datadir-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Fixes the modes the tests expect for new parents: 0777 masked by 022 gives 0755, whatever
    // umask the test run started with.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    // Symbolic links made by the tests are removed themselves, not followed to their targets.
    fs::remove_all(root_);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    // Drops the file type bits and keeps the permission bits, so the result compares directly with
    // values such as 0700. As stat follows links, a link would yield its target's mode.
    return info.st_mode & 07777;
  }
  fs::path root_;
  mode_t old_umask_ = 0;
};

TEST_F(DataDirectoryCreation, CreatesMissingParentsAndAnOwnerOnlyDirectory) {
  const fs::path dir = root_ / "a" / "b" / kId;
  ASSERT_TRUE(app::ensure_private_directory(dir).has_value());
  EXPECT_EQ(mode_of(root_ / "a"), 0755u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0755u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // A second start finds it and succeeds without touching it.
  ASSERT_TRUE(app::ensure_private_directory(dir).has_value());
  EXPECT_EQ(mode_of(dir), 0700u);
}

// The directory was made 0700 by an earlier version or by hand with looser bits: it holds the
// session cookies, so group and other bits go, the owner's stay, and the change is reported.
TEST_F(DataDirectoryCreation, TightensAnExistingDirectoryOfTheUser) {
  // The mode after is the mode before masked with 0700, so 0750 becomes 0700 and 0555 becomes
  // 0500. A report is due exactly when the two differ.
  struct Case {
    mode_t before;
    mode_t after;
    bool reported;
  };
  const Case cases[] = {
      {0755, 0700, true}, {0750, 0700, true}, {0710, 0700, true},  {0701, 0700, true},
      {0777, 0700, true}, {0555, 0500, true}, {0700, 0700, false}, {0500, 0500, false},
  };
  const fs::path parent = root_ / "share";
  ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
  const fs::path dir = parent / kId;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "mode 0" << c.before);
    fs::remove_all(dir);
    // Created writable so the cookie file can be put in, and set to the case's mode afterwards. An
    // owner without root could not add a file to a 0555 directory, and chmod, unlike mkdir,
    // ignores the umask, so 0777 really is 0777.
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    std::ofstream(dir / "cookies") << "kept";
    ASSERT_EQ(::chmod(dir.c_str(), c.before), 0);

    std::vector<std::string> lines;
    ASSERT_TRUE(app::ensure_private_directory(dir, [&](const std::string& l) {
                  lines.push_back(l);
                }).has_value());
    EXPECT_EQ(mode_of(dir), c.after);
    EXPECT_EQ(mode_of(parent), 0755u) << "a parent is never changed";
    if (c.reported) {
      // Fatal, since lines[0] is read next.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "lumora-desktop: tightened the permissions of " + dir.string() + " to " +
                              (c.after == 0700 ? "0700" : "0500") +
                              ": it holds the site's session");
    } else {
      // The streamed lines[0] is evaluated only if the check fails, when there is at least one
      // line.
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
    ::chmod(dir.c_str(), 0700);
    std::ifstream in(dir / "cookies");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  }
}

TEST_F(DataDirectoryCreation, LeavesADirectoryOfAnotherUserAsItIs) {
  const fs::path dir = root_ / kId;
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Run as root, the process could change the mode even after giving the directory away, so an
  // unchanged 0755 shows that ownership was respected, not that chmod was refused.
  if (::chown(dir.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "giving the directory another owner needs root: " << std::strerror(errno);
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(
      app::ensure_private_directory(dir, [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(mode_of(dir), 0755u);
  EXPECT_TRUE(lines.empty());
}

// A symbolic link in the last place is accepted as before when it leads to a directory, but
// never followed into a permission change.
TEST_F(DataDirectoryCreation, DoesNotTightenThroughASymbolicLink) {
  // A real directory of this user with mode 0755 would be tightened, so the unchanged mode below
  // is due to the link.
  const fs::path target = root_ / "elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  const fs::path link = root_ / kId;
  fs::create_directory_symlink(target, link);
  std::vector<std::string> lines;
  ASSERT_TRUE(
      app::ensure_private_directory(link, [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_TRUE(lines.empty());

  // The link's own name is taken, so creation reports that the file exists, and the missing target
  // must not be created through it.
  const fs::path dangling = root_ / "dangling";
  fs::create_directory_symlink(root_ / "missing", dangling);
  auto result = app::ensure_private_directory(dangling);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(DataDirectoryCreation, ReportsTheSystemError) {
  std::ofstream(root_ / "file") << "x";
  // A plain file in the middle of the path and one in the last place give different errors: 20
  // (not a directory) here, 17 (already exists) below.
  auto under_file = app::ensure_private_directory(root_ / "file" / kId);
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");

  auto is_file = app::ensure_private_directory(root_ / "file");
  ASSERT_FALSE(is_file.has_value());
  EXPECT_EQ(is_file.error(), "File exists (os error 17)");
}

}  // namespace
