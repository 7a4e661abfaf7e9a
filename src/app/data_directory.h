// The web engine's data directory: the user's local data directory plus the application
// identifier. It holds the engine's storage, its cache and the plain-text cookie file.
#pragma once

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

}  // namespace app
