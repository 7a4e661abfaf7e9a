/*
 * Tests where the data directory lies, how it is created and made private, and how several
 * instances share it. The path cases touch no files; the rest work under a fresh temporary root
 * that the first fixture makes and removes. DataStoreTest builds on that fixture: the first store
 * opened on dir_ owns it, and one opened while the owner lives gets its own folder under
 * snapshots, removed when that store ends. The order of opening and destruction therefore decides
 * what each test sees.
 */
#include "app/data_directory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kId = "com.zoduviredez.desktop";

// The XDG value counts only when it is an absolute path; a relative or empty one falls back to
// .local/share under home. With "relative" and an empty home nothing usable is left, so the result
// is an error.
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
    // The process-wide umask cuts the mode given to mkdir: fixing it at 022 makes 0777 come out as
    // 0755 whatever environment started the tests. The old value is kept because later tests in
    // the process share it.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(root_);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so a
    // directory's st_mode of 040755 compares as 0755.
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
  // The expected mode is before & 0700: 0750 gives 0700 and 0555 gives 0500, so missing owner bits
  // are not added. A report is due exactly when the two modes differ.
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
    // Made with 0700 first so that the cookie file can be written even for the 0500 and 0555
    // cases. chmod then sets the mode exactly, since the umask does not apply to it as it does to
    // mkdir.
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
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "lumora-desktop: tightened the permissions of " + dir.string() + " to " +
                              (c.after == 0700 ? "0700" : "0500") +
                              ": it holds the site's session");
    } else {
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
  if (::chown(dir.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "giving the directory another owner needs root: " << std::strerror(errno);
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(
      app::ensure_private_directory(dir, [&](const std::string& l) { lines.push_back(l); }));
  // 0755 would have become 0700 had the directory counted as the user's own. The call still
  // succeeds, and without a report.
  EXPECT_EQ(mode_of(dir), 0755u);
  EXPECT_TRUE(lines.empty());
}

// A symbolic link in the last place is accepted as before when it leads to a directory, but
// never followed into a permission change.
TEST_F(DataDirectoryCreation, DoesNotTightenThroughASymbolicLink) {
  const fs::path target = root_ / "elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  const fs::path link = root_ / kId;
  fs::create_directory_symlink(target, link);
  std::vector<std::string> lines;
  ASSERT_TRUE(
      app::ensure_private_directory(link, [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_TRUE(lines.empty());

  // The link itself takes the name though it leads nowhere, so creation fails with EEXIST. The
  // last check makes sure that the missing target was not created through the link.
  const fs::path dangling = root_ / "dangling";
  fs::create_directory_symlink(root_ / "missing", dangling);
  auto result = app::ensure_private_directory(dangling);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// Two different failures: a parent that is a regular file gives ENOTDIR (20), while a file at the
// directory's own place gives EEXIST (17).
TEST_F(DataDirectoryCreation, ReportsTheSystemError) {
  std::ofstream(root_ / "file") << "x";
  auto under_file = app::ensure_private_directory(root_ / "file" / kId);
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");

  auto is_file = app::ensure_private_directory(root_ / "file");
  ASSERT_FALSE(is_file.has_value());
  EXPECT_EQ(is_file.error(), "File exists (os error 17)");
}

// One writer per data directory: the first open owns it, a later one gets a snapshot.
class DataStoreTest : public DataDirectoryCreation {
 protected:
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists one level only. A missing folder gives the empty set, so a check for no snapshots passes
  // whether the snapshots folder is empty or gone.
  static std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  static void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
  }
  static int count_rows(const fs::path& database) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Stays -1 when the query cannot run, which keeps an unreadable database apart from an empty
    // table.
    int rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }
  // The callback keeps the bare pointer to lines, so the vector has to outlive its use; null
  // discards the reports. store.error() is evaluated only when the expectation fails.
  app::DataStore open(std::vector<std::string>* lines = nullptr) {
    auto store = app::DataStore::open(dir_, [lines](const std::string& line) {
      if (lines != nullptr) lines->push_back(line);
    });
    EXPECT_TRUE(store.has_value()) << store.error();
    return std::move(*store);
  }
  fs::path dir_;
  void SetUp() override {
    DataDirectoryCreation::SetUp();
    dir_ = root_ / kId;
  }
};

TEST_F(DataStoreTest, ALaterOpenWorksOnACopyThatNeverReachesTheOwnersFiles) {
  std::vector<std::string> owner_lines;
  app::DataStore owner = open(&owner_lines);
  EXPECT_TRUE(owner.owns_directory());
  EXPECT_EQ(owner.engine_directory(), dir_);
  EXPECT_TRUE(owner_lines.empty());

  // The owner's store: its cookie file, a database in write-ahead mode whose newest rows are
  // still only in the log (the owner has it open), files in folders, the HTTP cache.
  std::ofstream(dir_ / "cookies") << "localhost\tFALSE\t/\tFALSE\t0\tsession\tsigned-in\n";
  fs::create_directories(dir_ / "storage" / "origin");
  std::ofstream(dir_ / "storage" / "origin" / "salt") << "12345678";
  fs::create_directories(dir_ / "WebKitCache" / "Version 16");
  std::ofstream(dir_ / "WebKitCache" / "Version 16" / "entry") << "cached";
  const fs::path database = dir_ / "storage" / "origin" / "local.sqlite3";
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
  // With automatic checkpoints off, the inserted rows stay in the -wal file. The writer must also
  // stay open while the copy is made, as closing the last connection would move the log into the
  // database and delete it.
  exec(writer,
       "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
       "CREATE TABLE items(key TEXT, value TEXT);");
  for (int i = 0; i < 50; ++i) exec(writer, "INSERT INTO items VALUES('k', 'v')");
  ASSERT_TRUE(fs::exists(database.string() + "-wal"));

  std::vector<std::string> lines;
  {
    app::DataStore second = open(&lines);
    EXPECT_FALSE(second.owns_directory());
    const fs::path snapshot = second.engine_directory();
    EXPECT_EQ(snapshot.parent_path(), dir_ / "snapshots");
    ASSERT_EQ(lines, std::vector<std::string>{app::snapshot_notice(dir_)});
    EXPECT_EQ(lines[0], "lumora-desktop: another instance is using " + dir_.string() +
                            "; this window works on a copy of its data, and what it changes "
                            "there is dropped when it closes");

    // The exact set also shows what is left out: WebKitCache is not copied, and nothing extra is
    // put beside the data.
    EXPECT_EQ(names(snapshot), (std::set<std::string>{"cookies", "storage"}));
    EXPECT_EQ(read(snapshot / "cookies"), read(dir_ / "cookies"));
    EXPECT_EQ(read(snapshot / "storage" / "origin" / "salt"), "12345678");
    EXPECT_EQ(count_rows(snapshot / "storage" / "origin" / "local.sqlite3"), 50)
        << "the rows still in the owner's log were not copied";
    EXPECT_TRUE(fs::exists(database.string() + "-wal")) << "the owner's log was removed";

    // What the copy's engine writes stays in the copy.
    std::ofstream(snapshot / "cookies", std::ios::app) << "localhost\tFALSE\t/\tFALSE\t0\tx\ty\n";
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open((snapshot / "storage" / "origin" / "local.sqlite3").c_str(), &copy),
              SQLITE_OK);
    // Emptying the table in the copy gives the later count on the owner's database something to
    // detect: 0 there would mean that the two share storage.
    exec(copy, "DELETE FROM items");
    sqlite3_close(copy);
  }
  EXPECT_EQ(names(dir_ / "snapshots"), std::set<std::string>{}) << "the snapshot was kept";
  // Moves the log's rows into the main file and empties the log, so the final count reads what the
  // owner's database itself holds.
  exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(writer);
  EXPECT_EQ(count_rows(database), 50);
  EXPECT_EQ(read(dir_ / "cookies"), "localhost\tFALSE\t/\tFALSE\t0\tsession\tsigned-in\n");
  EXPECT_TRUE(owner.owns_directory());
}

TEST_F(DataStoreTest, TheOwnersEndFreesTheDirectoryForTheNextOpen) {
  // Held in an optional so that reset() can end the owner in mid-test while the second store stays
  // alive.
  std::optional<app::DataStore> owner(open());
  app::DataStore second = open();
  EXPECT_FALSE(second.owns_directory());
  owner.reset();
  std::vector<std::string> lines;
  app::DataStore third = open(&lines);
  // The second store still lives but holds no claim on the directory, so the third becomes its
  // owner and gets no snapshot notice.
  EXPECT_TRUE(third.owns_directory());
  EXPECT_TRUE(lines.empty());
  // The second instance's snapshot lives on while it does.
  EXPECT_TRUE(fs::is_directory(second.engine_directory()));
}

TEST_F(DataStoreTest, ASnapshotLeftByAnInstanceThatDiedGoesAtTheNextOpen) {
  app::DataStore owner = open();
  app::DataStore running = open();
  // Left by a killed instance: nothing holds its lock.
  fs::create_directories(dir_ / "snapshots" / "dead01" / "storage");
  std::ofstream(dir_ / "snapshots" / "dead01" / "cookies") << "stale";
  const fs::path running_snapshot = running.engine_directory().filename();

  // This open clears dead01 but must spare the folder of running, whose store is alive. The exact
  // set below checks both, along with later's own folder.
  app::DataStore later = open();
  EXPECT_EQ(names(dir_ / "snapshots"),
            (std::set<std::string>{running_snapshot.string(),
                                   later.engine_directory().filename().string()}));
  // close() removes the snapshot at once when no child process is running.
  later.close(std::chrono::milliseconds(0));
  EXPECT_FALSE(fs::exists(dir_ / "snapshots" / later.engine_directory().filename()));
}

}  // namespace
