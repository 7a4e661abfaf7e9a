// Pure path-string operations behind the `path` command group. Nothing here touches the file
// system; paths are POSIX texts ("/" separates, "\" is an ordinary byte).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace commands::path_ops {

inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoBasename = "path does not have a basename";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kCurrentDirFailed = "failed to read current dir: ";

enum class ComponentKind { root, current, parent, normal };

struct Component {
  ComponentKind kind;
  std::string_view text;  // the name for `normal`; "/", "." or ".." otherwise
};

// Splits a path the POSIX way: repeated "/" count as one, a trailing "/" is ignored, and "."
// survives only as the first component of a relative path.
std::vector<Component> components(std::string_view path);

// Appends `piece` to `base` as a path: an absolute piece replaces the base, otherwise one "/"
// goes in between unless the base is empty or already ends with "/".
void push(std::string& base, std::string_view piece);

// Joins pieces as text, then walks the components ("a" and "/b" give "a/b"); "." when empty.
// The result follows `lead` in the string returned (a reply's opening quote: the path is then
// written where its reply text is).
std::string join(std::span<const std::string_view> pieces, std::string_view lead = {});
std::string join(std::span<const std::string> pieces);

// Resolves ".", ".." and repeated separators; keeps a trailing separator.
std::string normalize(std::string_view path);

// The working directory followed by each path in turn, with ".." and "." resolved. The
// working directory comes from `current_dir`, which fails with the system's error text.
std::expected<std::string, std::string> resolve(
    std::span<const std::string> paths,
    const std::function<std::expected<std::string, std::string>()>& current_dir);

// The path without its last component, as written (separators inside are kept).
std::expected<std::string, std::string> dirname(std::string_view path);

// The last component when it is a name, with `ext` cut off when the name ends with it.
std::expected<std::string, std::string> basename(std::string_view path,
                                                 std::optional<std::string_view> ext);

// The text after the last "." of the last name, when the name has an extension.
std::expected<std::string, std::string> extname(std::string_view path);

bool is_absolute(std::string_view path);

// The process's working directory, or "failed to read current dir: " and the system error.
std::expected<std::string, std::string> system_current_dir();

}  // namespace commands::path_ops
