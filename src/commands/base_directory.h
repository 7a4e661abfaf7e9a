// Well-known directories as the `path` group resolves them on Linux: XDG base and user
// directories, the application's own directories and the resource directory.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace commands {

inline constexpr std::string_view kUnknownPath = "unknown path";

// The codes a page sends as `directory`.
enum class BaseDirectory : std::uint8_t {
  audio = 1,
  cache = 2,
  config = 3,
  data = 4,
  local_data = 5,
  document = 6,
  download = 7,
  picture = 8,
  public_share = 9,
  video = 10,
  resource = 11,
  temp = 12,
  app_config = 13,
  app_data = 14,
  app_local_data = 15,
  app_cache = 16,
  app_log = 17,
  desktop = 18,
  executable = 19,
  font = 20,
  home = 21,
  runtime = 22,
  template_dir = 23,
};

std::optional<BaseDirectory> base_directory_from_code(std::int64_t code);

// What the lookups read from the outside world, injectable so tests run against fixtures.
struct Environment {
  // An environment variable's value, or nullopt when unset.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The home directory recorded in the current user's account entry.
  std::function<std::optional<std::string>()> account_home;
  // The program file as it was at start; nullopt when it could not be read.
  std::optional<std::string> executable;
  // The working directory, or "failed to read current dir: " and the system error.
  std::function<std::expected<std::string, std::string>()> current_dir;

  // The process environment, the password database, the working directory and
  // /proc/self/exe (read now).
  static Environment system();
};

// What the application-specific directories are named after.
struct AppNames {
  std::string_view identifier;  // app config, data, cache and log directories
  std::string_view name;        // the resource directory under lib/
};

// The base directory for `directory`, or "unknown path".
std::expected<std::string, std::string> base_directory(BaseDirectory directory,
                                                       const Environment& env,
                                                       const AppNames& names);

// The base directory with `path` appended: as resource-relative parts for the resource
// directory (root -> "_root_", parent -> "_up_", "." dropped), as a path otherwise (so an
// absolute `path` replaces the base).
std::expected<std::string, std::string> resolve_directory(BaseDirectory directory,
                                                          std::optional<std::string_view> path,
                                                          const Environment& env,
                                                          const AppNames& names);

// Entries of a user-dirs.dirs text keyed by their name ("MUSIC" for XDG_MUSIC_DIR), with
// "$HOME" expanded to `home` (entries relative to an unknown home are left out). Read the way
// a shell sourcing the file would: later assignments win, quotes and escapes are removed.
std::map<std::string, std::string> parse_user_dirs(std::string_view text,
                                                   std::optional<std::string_view> home);

}  // namespace commands
