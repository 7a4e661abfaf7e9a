#include "app/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kId = "com.zoduviredez.desktop";

TEST(DataDirectory, PathFollowsXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    const char* expected;  // nullptr: "unknown path"
  };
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

class DataDirectoryCreation : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumora-datadir-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(root_);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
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

TEST_F(DataDirectoryCreation, LeavesAnExistingDirectoryAsItIs) {
  const fs::path dir = root_ / kId;
  ASSERT_EQ(::mkdir(dir.c_str(), 0750), 0);
  std::ofstream(dir / "cookies") << "kept";
  ASSERT_TRUE(app::ensure_private_directory(dir).has_value());
  EXPECT_EQ(mode_of(dir), 0750u);
  EXPECT_TRUE(fs::exists(dir / "cookies"));
}

TEST_F(DataDirectoryCreation, ReportsTheSystemError) {
  std::ofstream(root_ / "file") << "x";
  auto under_file = app::ensure_private_directory(root_ / "file" / kId);
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");

  auto is_file = app::ensure_private_directory(root_ / "file");
  ASSERT_FALSE(is_file.has_value());
  EXPECT_EQ(is_file.error(), "File exists (os error 17)");
}

}  // namespace
