// The web engine's data directory: the user's local data directory plus the application
// identifier. It holds the engine's storage, its cache and the plain-text cookie file.
#pragma once

#include <expected>
#include <filesystem>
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

// Creates `directory` when it does not exist. Missing parents get 0777 less the umask; the
// directory itself gets 0700, because it holds the site's session cookies in a plain-text
// file. An existing directory is left as it is. The error is the system error, e.g.
// "Permission denied (os error 13)".
std::expected<void, std::string> ensure_private_directory(const std::filesystem::path& directory);

}  // namespace app
