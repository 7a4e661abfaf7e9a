// The user's home directory and the XDG base-directory rule, shared by the web engine's data
// directory and the `path` group's directory lookups.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// What an unset or relative XDG_DATA_HOME stands for, under the home directory.
inline constexpr std::string_view kDataHomeUnderHome = ".local/share";

// The home directory recorded in the current user's password-database entry; nullopt when
// there is no entry or it names no directory.
std::optional<std::string> password_database_home();

// An XDG base directory: the variable's value when it is an absolute path, otherwise `home`
// followed by `under_home` (e.g. kDataHomeUnderHome); nullopt when neither gives a starting
// point. An empty home counts as none.
std::optional<std::string> xdg_base_directory(std::optional<std::string_view> variable_value,
                                              std::optional<std::string_view> home,
                                              std::string_view under_home);

}  // namespace app
