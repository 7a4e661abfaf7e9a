/*
 * Finds the home directory through the reentrant password lookup and joins base directories as
 * plain text, without checking that they exist.
 */
#include "app/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace app {

std::optional<std::string> password_database_home() {
  const long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
    // A larger buffer helps only up to a point: a broken name service must not exhaust memory.
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      // From 4096 bytes, eight doublings reach the 1 MiB limit; a further ERANGE then falls
      // through to nullopt.
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || result == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // The entry's strings lie in the local buffer, so the path is copied out before that is freed.
    return std::string(entry.pw_dir);
  }
}

std::optional<std::string> xdg_base_directory(std::optional<std::string_view> variable_value,
                                              std::optional<std::string_view> home,
                                              std::string_view under_home) {
  if (variable_value && variable_value->starts_with('/')) return std::string(*variable_value);
  if (!home || home->empty()) return std::nullopt;
  std::string directory(*home);
  // Avoids a doubled slash: "/" gives "/.local/share", and "/home/u" gives "/home/u/.local/share".
  if (!directory.ends_with('/')) directory += '/';
  directory += under_home;
  return directory;
}

}  // namespace app
