#include "app/data_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace app {

namespace {

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::optional<std::string> home_from_password_database() {
  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(result->pw_dir);
}

// mkdir that treats an existing directory as success.
std::expected<void, std::string> make_one(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(os_error_text(error));
}

}  // namespace

std::expected<std::filesystem::path, std::string> data_directory_path(
    std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
    std::string_view identifier) {
  std::filesystem::path base;
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    base = std::filesystem::path(*xdg_data_home);
  } else if (home && !home->empty()) {
    base = std::filesystem::path(*home) / ".local/share";
  } else {
    return std::unexpected(std::string("unknown path"));
  }
  return base / std::filesystem::path(identifier);
}

std::expected<std::filesystem::path, std::string> data_directory_path(std::string_view identifier) {
  auto read = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  auto xdg_data_home = read("XDG_DATA_HOME");
  auto home = read("HOME");
  if (!home || home->empty()) home = home_from_password_database();
  std::optional<std::string_view> xdg_view, home_view;
  if (xdg_data_home) xdg_view = *xdg_data_home;
  if (home) home_view = *home;
  return data_directory_path(xdg_view, home_view, identifier);
}

std::expected<void, std::string> ensure_private_directory(const std::filesystem::path& directory) {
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
