#include "app/data_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "app/home_directory.h"
#include "app/os_error.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr char kLockName[] = "lock";
constexpr char kSnapshotsName[] = "snapshots";
constexpr char kHttpCacheName[] = "WebKitCache";
constexpr char kCookieFileName[] = "cookies";
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
// Read through their database by SQLite's backup, never copied on their own.
constexpr std::string_view kDatabaseCompanions[] = {"-wal", "-shm", "-journal"};

// mkdir that treats an existing directory as success.
std::expected<void, std::string> make_one(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(os_error_text(error));
}

void report(const NoticeSink& notice, const std::string& line) {
  if (notice) {
    notice(line);
    return;
  }
  const std::string text = line + '\n';
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Drops the group and other bits of an open directory the effective user owns. Working on the
// descriptor, not the name, means a directory swapped in after the open is never touched.
void tighten(int fd, const std::filesystem::path& directory, const NoticeSink& notice) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return;
  const mode_t tightened = info.st_mode & 0700;
  if (::fchmod(fd, tightened) != 0) {
    report(notice, "lumora-desktop: could not tighten the permissions of " + directory.string() +
                       ", which holds the site's session: " + os_error_text(errno));
    return;
  }
  report(notice, "lumora-desktop: tightened the permissions of " + directory.string() + " to " +
                     octal_mode(tightened) + ": it holds the site's session");
}

// The database a -wal, -shm or -journal file belongs to, for such a file.
std::optional<fs::path> database_of_companion(const fs::path& path) {
  const std::string name = path.filename().string();
  for (std::string_view suffix : kDatabaseCompanions) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      return path.parent_path() / name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

bool is_sqlite_database(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  return in.read(header, sizeof header) && std::string_view(header, sizeof header) == kSqliteHeader;
}

bool copy_plain(const fs::path& from, const fs::path& to) {
  std::error_code error;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// A consistent copy of a database another process may be writing: the backup reads it in one
// read transaction, through its write-ahead log. The source is opened read-only, so closing
// it never checkpoints or removes the owner's log.
bool backup_database(const fs::path& from, const fs::path& to) {
  sqlite3* source = nullptr;
  sqlite3* target = nullptr;
  bool copied = false;
  if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK) {
    sqlite3_busy_timeout(source, 500);
    if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
      int status = SQLITE_OK;
      for (int busy = 0; busy < 4;) {
        status = sqlite3_backup_step(backup, -1);
        if (status == SQLITE_BUSY || status == SQLITE_LOCKED) {
          ++busy;
          sqlite3_sleep(50);
        } else if (status != SQLITE_OK) {
          break;
        }
      }
      copied = sqlite3_backup_finish(backup) == SQLITE_OK && status == SQLITE_DONE;
    }
  }
  sqlite3_close(source);
  sqlite3_close(target);
  return copied;
}

// The database's file and its log as they are: a last resort, for one SQLite cannot read.
bool copy_database_files(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (std::string_view suffix : kDatabaseCompanions) {
    fs::remove(to.string() + std::string(suffix), error);
  }
  bool copied = copy_plain(from, to);
  for (std::string_view suffix : {std::string_view("-wal"), std::string_view("-journal")}) {
    const fs::path companion = from.string() + std::string(suffix);
    if (fs::exists(companion, error))
      copied = copy_plain(companion, to.string() + std::string(suffix)) && copied;
  }
  return copied;
}

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The engine rewrites the cookie file in place, so a read may meet it half written. It is read
// twice, and again while the two reads differ or the file changed during them.
bool copy_settled_file(const fs::path& from, const fs::path& to) {
  std::optional<std::string> text;
  for (int attempt = 0; attempt < 10; ++attempt) {
    struct stat before {
    }, after{};
    if (::stat(from.c_str(), &before) != 0) return false;
    text = read_whole(from);
    auto again = read_whole(from);
    if (::stat(from.c_str(), &after) != 0 || !text) return false;
    if (again == text && same_file_state(before, after) &&
        text->size() == static_cast<std::size_t>(after.st_size)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(text->data(), static_cast<std::streamsize>(text->size()));
  return static_cast<bool>(out.flush());
}

std::size_t copy_folder(const fs::path& from, const fs::path& to, bool top) {
  std::size_t left_out = 0;
  std::error_code error;
  fs::directory_iterator it(from, error);
  if (error) return 1;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return left_out + 1;
    const fs::path& source = it->path();
    const std::string name = source.filename().string();
    if (top && (name == kLockName || name == kSnapshotsName || name == kHttpCacheName)) continue;
    const fs::file_status status = it->symlink_status(error);
    if (error) {
      ++left_out;
      continue;
    }
    const fs::path target = to / name;
    if (fs::is_directory(status)) {
      if (::mkdir(target.c_str(), 0700) != 0) {
        ++left_out;
        continue;
      }
      left_out += copy_folder(source, target, false);
    } else if (fs::is_regular_file(status)) {
      bool copied = true;
      if (auto database = database_of_companion(source)) {
        if (!fs::exists(*database, error)) copied = copy_plain(source, target);
      } else if (top && name == kCookieFileName) {
        copied = copy_settled_file(source, target);
      } else if (is_sqlite_database(source)) {
        copied = backup_database(source, target) || copy_database_files(source, target);
      } else {
        copied = copy_plain(source, target);
      }
      if (!copied) ++left_out;
    }
  }
  return left_out;
}

// The open, locked folder of a new snapshot under `snapshots`, and its path in `made`.
std::expected<int, std::string> make_snapshot_folder(const fs::path& snapshots, fs::path& made) {
  if (auto folder = make_one(snapshots, 0700); !folder) return std::unexpected(folder.error());
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = (snapshots / "XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error_text(errno));
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // A start removing stale snapshots may hold the new folder's lock for a moment, and may
    // have removed it meanwhile: then it is no longer the folder at that name.
    struct stat held {
    }, named{};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 &&
        ::stat(pattern.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      made = pattern;
      return fd;
    }
    ::close(fd);
  }
  return std::unexpected(os_error_text(EAGAIN));
}

// Removes every snapshot whose instance has ended: its lock is free.
void remove_stale_snapshots(const fs::path& snapshots) {
  std::error_code error;
  fs::directory_iterator it(snapshots, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
    ::close(fd);
  }
}

// Whether a child of this process is still running (a zombie has ended).
bool has_running_child() {
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    char parent[24] = {};
    if (std::sscanf(line.c_str() + close + 1, " %c %23s", &state, parent) != 2) continue;
    if (self == parent && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace

std::string snapshot_notice(const std::filesystem::path& directory) {
  return "lumora-desktop: another instance is using " + directory.string() +
         "; this window works on a copy of its data, and what it changes there is dropped when "
         "it closes";
}

std::size_t copy_store(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_folder(from, to, true);
}

std::expected<DataStore, std::string> DataStore::open(const std::filesystem::path& directory,
                                                      const NoticeSink& notice) {
  if (auto made = ensure_private_directory(directory, notice); !made) {
    return std::unexpected(made.error());
  }
  DataStore store;
  store.engine_directory_ = directory;
  const fs::path snapshots = directory / kSnapshotsName;
  bool owned_elsewhere = false;
  const int fd =
      ::open((directory / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      store.lock_fd_ = fd;
    } else {
      owned_elsewhere = errno == EWOULDBLOCK;
      ::close(fd);
    }
  }
  // Where no lock can be had (a file system without them), the engine runs on the directory
  // as it always did.
  if (!owned_elsewhere) {
    remove_stale_snapshots(snapshots);
    return store;
  }

  fs::path snapshot;
  auto held = make_snapshot_folder(snapshots, snapshot);
  if (!held) return std::unexpected(held.error());
  store.snapshot_fd_ = *held;
  store.engine_directory_ = snapshot;
  store.owner_ = false;
  remove_stale_snapshots(snapshots);
  copy_store(directory, snapshot);
  report(notice, snapshot_notice(directory));
  return store;
}

std::expected<DataStore, std::string> DataStore::open(std::string_view identifier) {
  auto directory = data_directory_path(identifier);
  if (!directory) return std::unexpected(directory.error());
  return open(*directory);
}

DataStore::DataStore(DataStore&& other) noexcept
    : engine_directory_(std::move(other.engine_directory_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      snapshot_fd_(std::exchange(other.snapshot_fd_, -1)),
      owner_(other.owner_) {}

DataStore& DataStore::operator=(DataStore&& other) noexcept {
  if (this != &other) {
    remove_snapshot();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    engine_directory_ = std::move(other.engine_directory_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    snapshot_fd_ = std::exchange(other.snapshot_fd_, -1);
    owner_ = other.owner_;
  }
  return *this;
}

DataStore::~DataStore() {
  remove_snapshot();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void DataStore::close(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (has_running_child() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  remove_snapshot();
}

void DataStore::remove_snapshot() {
  if (snapshot_fd_ < 0) return;
  std::error_code ignored;
  fs::remove_all(engine_directory_, ignored);
  ::close(snapshot_fd_);
  snapshot_fd_ = -1;
}

std::expected<std::filesystem::path, std::string> data_directory_path(
    std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
    std::string_view identifier) {
  auto base = xdg_base_directory(xdg_data_home, home, kDataHomeUnderHome);
  if (!base) return std::unexpected(std::string("unknown path"));
  return std::filesystem::path(*base) / std::filesystem::path(identifier);
}

std::expected<std::filesystem::path, std::string> data_directory_path(std::string_view identifier) {
  auto read = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  auto xdg_data_home = read("XDG_DATA_HOME");
  auto home = read("HOME");
  if (!home || home->empty()) home = password_database_home();
  std::optional<std::string_view> xdg_view, home_view;
  if (xdg_data_home) xdg_view = *xdg_data_home;
  if (home) home_view = *home;
  return data_directory_path(xdg_view, home_view, identifier);
}

std::expected<void, std::string> ensure_private_directory(const std::filesystem::path& directory,
                                                          const NoticeSink& notice) {
  // O_NOFOLLOW: a symbolic link in the last place is not opened, so never tightened.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    tighten(fd, directory, notice);
    ::close(fd);
    return {};
  }

  // Missing, a symbolic link, not a directory, or not readable: a directory found through
  // the name (a link to one included) is accepted as it is, anything else is an error.
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(os_error_text(EEXIST));
  }
  // Create the missing parents from the top down, then the directory itself.
  std::vector<std::filesystem::path> missing;
  for (auto parent = directory.parent_path(); !parent.empty() && parent != parent.root_path();
       parent = parent.parent_path()) {
    if (::stat(parent.c_str(), &info) == 0) break;
    missing.push_back(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto made = make_one(*it, 0777); !made) return made;
  }
  return make_one(directory, 0700);
}

}  // namespace app
