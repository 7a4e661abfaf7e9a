// The web engine's data directory: the user's local data directory plus the application
// identifier. It holds the engine's storage, its cache and the plain-text cookie file.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// XDG_DATA_HOME when it is an absolute path, else <home>/.local/share; then the identifier.
// Fails with "unknown path" when neither gives a starting point.
std::expected<std::filesystem::path, std::string> data_directory_path(
    std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
    std::string_view identifier);

// The same, from this process's environment (HOME, falling back to the password database).
std::expected<std::filesystem::path, std::string> data_directory_path(std::string_view identifier);

// Receives each line ensure_private_directory() reports, without its line break.
using NoticeSink = std::function<void(const std::string& line)>;

// Makes sure `directory` exists and only its owner can enter it, since it holds the site's
// session cookies in a plain-text file.
//
// A missing directory is created 0700, its missing parents 0777 less the umask. An existing
// one owned by the effective user that grants any group or other permission loses those bits
// (the owner's are kept), and one line saying so goes to `notice` (standard error when
// empty). One owned by someone else is left as it is, and so is a symbolic link: neither is
// changed. Only the last component is ever tightened, never a parent. A failed tightening is
// reported the same way and does not fail the call: the directory is usable, as before.
//
// The error is the system error, e.g. "Permission denied (os error 13)".
std::expected<void, std::string> ensure_private_directory(const std::filesystem::path& directory,
                                                          const NoticeSink& notice = {});

// One writer per data directory. Instances that each ran the engine on the same files lost
// and resurrected each other's cookies and storage: every engine keeps its own view of them
// in memory and writes it back. So the first instance to open the directory owns it, through
// a lock on its file "lock" that the system drops when the process ends, however it ends. A
// later instance, finding it owned, does not run the engine on it: it works on a snapshot,
// its own consistent copy of the directory taken at start (the databases through SQLite,
// since the owner may be writing them; the HTTP cache is left out), so its window shows the
// same signed-in site while nothing it does reaches the owner's files. What it changes there
// is dropped when it ends.
//
// Snapshots live in the directory's "snapshots" folder, each locked by its instance for its
// life; one whose lock is free was left by an instance that died, and any start removes it.
class DataStore {
 public:
  // Makes sure `directory` exists (ensure_private_directory, with `notice`), then owns it or
  // takes a snapshot of it. A snapshot instance says so once through `notice`. The error is
  // the system error of the directory or of the snapshot.
  static std::expected<DataStore, std::string> open(const std::filesystem::path& directory,
                                                    const NoticeSink& notice = {});
  // The same for the data directory of `identifier` (data_directory_path), from this
  // process's environment.
  static std::expected<DataStore, std::string> open(std::string_view identifier);

  DataStore(DataStore&& other) noexcept;
  DataStore& operator=(DataStore&& other) noexcept;
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;
  ~DataStore();  // releases the lock and removes the snapshot, without waiting

  // Where this process's engine keeps its data: the directory itself for its owner, else the
  // snapshot.
  const std::filesystem::path& engine_directory() const { return engine_directory_; }
  bool owns_directory() const { return owner_; }

  // For the end of the process: waits up to `grace` for the process's children (the engine's
  // helper processes, which go on writing the store a moment after the window is gone) to
  // end, then removes the snapshot. The lock goes with the process.
  void close(std::chrono::milliseconds grace);

 private:
  DataStore() = default;
  void remove_snapshot();

  std::filesystem::path engine_directory_;
  int lock_fd_ = -1;      // the owner's lock on <directory>/lock
  int snapshot_fd_ = -1;  // the snapshot instance's lock on its snapshot folder
  bool owner_ = true;
};

// The line a snapshot instance writes, once, on standard error.
std::string snapshot_notice(const std::filesystem::path& directory);

// Copies the store in `from` into the empty directory `to` as DataStore does for a snapshot:
// SQLite databases through SQLite's backup (their -wal, -shm and -journal files are read
// through it), the cookie file read again until no write crossed the read, everything else
// as it is. Leaves out the lock, the snapshots, the HTTP cache and symbolic links. Whatever
// cannot be copied is left out too: the count of such files and folders is returned.
std::size_t copy_store(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace app
