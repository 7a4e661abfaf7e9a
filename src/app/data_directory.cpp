#include "app/data_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/home_directory.h"
#include "app/os_error.h"

namespace app {

namespace {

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

}  // namespace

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
