/*
 * Turns a directory code into a path using the lookups that Environment carries, so the same code
 * runs against the real process or a fixture. base_directory picks a rule per directory: an XDG
 * variable with a fallback under the home directory, an entry of user-dirs.dirs, or the search for
 * the resource directory. resolve_directory calls it first and then appends the requested path.
 * Failures travel as the error side of std::expected, and a missing variable or file ends in the
 * same "unknown path" text.
 */
#include "commands/base_directory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/home_directory.h"
#include "commands/path_ops.h"

namespace commands {
namespace {

using Result = std::expected<std::string, std::string>;

// The constant is a string_view, so it is copied into the owning string that the error type needs.
std::unexpected<std::string> unknown() { return std::unexpected(std::string(kUnknownPath)); }

// Takes the base by value and extends that copy, so the caller's string is left as it was.
std::string joined(std::string base, std::string_view piece) {
  path_ops::push(base, piece);
  return base;
}

// The directory `base` with each piece appended, when the base was found.
Result within(Result base, std::initializer_list<std::string_view> pieces) {
  // An error passes through untouched, which lets callers wrap a lookup without testing it first.
  if (base) {
    for (std::string_view piece : pieces) path_ops::push(*base, piece);
  }
  return base;
}

// A non-empty HOME wins and the account entry is the fallback; an empty HOME counts as unset. Both
// lookups are tested before use because calling an empty std::function throws
// std::bad_function_call.
std::optional<std::string> home_dir(const Environment& env) {
  if (env.variable) {
    if (std::optional<std::string> home = env.variable("HOME"); home && !home->empty()) {
      return home;
    }
  }
  if (env.account_home) return env.account_home();
  return std::nullopt;
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> xdg_variable(const Environment& env, std::string_view name) {
  if (!env.variable) return std::nullopt;
  std::optional<std::string> value = env.variable(name);
  if (value && path_ops::is_absolute(*value)) return value;
  return std::nullopt;
}

// Gathers the variable's raw value and the home directory and leaves the choice between them to
// app::xdg_base_directory. The value is not filtered here, unlike in xdg_variable, which serves
// the runtime directory and has no home fallback.
Result xdg_or_home(const Environment& env, std::string_view variable, std::string_view under_home) {
  std::optional<std::string> value = env.variable ? env.variable(variable) : std::nullopt;
  std::optional<std::string> home = home_dir(env);
  if (std::optional<std::string> dir = app::xdg_base_directory(value, home, under_home)) {
    return *dir;
  }
  return unknown();
}

Result config_dir(const Environment& env) { return xdg_or_home(env, "XDG_CONFIG_HOME", ".config"); }
Result data_dir(const Environment& env) {
  return xdg_or_home(env, "XDG_DATA_HOME", app::kDataHomeUnderHome);
}
Result cache_dir(const Environment& env) { return xdg_or_home(env, "XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> read_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks one name up in user-dirs.dirs inside the config directory. The file is read and parsed at
// each call, so an edit takes effect without a restart. A missing file or entry gives an error; no
// default such as a Music folder under the home directory is invented.
Result user_dir(const Environment& env, const std::string& name) {
  Result config = config_dir(env);
  if (!config) return config;
  std::optional<std::string> text = read_file(joined(*config, "user-dirs.dirs"));
  if (!text) return unknown();
  std::map<std::string, std::string> dirs = parse_user_dirs(*text, home_dir(env));
  auto found = dirs.find(name);
  if (found == dirs.end()) return unknown();
  return found->second;
}

bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Tries the locations in order and returns the first that applies: the build folder, the lib
// directory beside the program's own directory, the tree under APPDIR, then /usr/lib. The last two
// are returned without checking that they exist, so a caller may get a path to nothing.
Result resource_dir(const Environment& env, std::string_view name) {
  if (!env.executable) return unknown();
  const std::filesystem::path exe_dir = std::filesystem::path(*env.executable).parent_path();
  // A development build runs from the CMake build tree, whose cache file sits next to the
  // program; its resources are the build folder itself.
  if (file_exists(exe_dir / "CMakeCache.txt")) return exe_dir.string();
  std::error_code ec;
  // With the program at /opt/x/bin/app and the name "app", this yields /opt/x/lib/app. canonical
  // removes the ".." and resolves links, and it sets ec when the path does not exist, so the test
  // below also covers a missing directory.
  std::filesystem::path lib =
      std::filesystem::canonical(exe_dir / (std::string("../lib/") + std::string(name)), ec);
  if (!ec && std::filesystem::is_directory(lib, ec)) return lib.string();
  if (env.variable) {
    if (std::optional<std::string> appdir = env.variable("APPDIR")) {
      return *appdir + "/usr/lib/" + std::string(name);
    }
  }
  return "/usr/lib/" + std::string(name);
}

// Strips '\r' at the back only, which lets a file with CRLF line ends parse: the closing quote
// must be the last character of the value.
std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Inside double quotes a backslash escapes only these, as in a shell.
std::string shell_unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next == '$' || next == '`' || next == '"' || next == '\\') {
        out += next;
        // Skips the escaped character, so that in \\$ the second backslash is not taken as the
        // start of another escape.
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// The range must match the enumerators, so a new directory needs the upper bound raised too. The
// check has to come before the cast: the enum is one byte wide, and 257 would otherwise turn into
// 1.
std::optional<BaseDirectory> base_directory_from_code(std::int64_t code) {
  if (code < 1 || code > 23) return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

Environment Environment::system() {
  Environment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.account_home = app::password_database_home;
  std::error_code ec;
  // Read once here and stored, while the variable, account and working-directory lookups run again
  // at each use. On failure executable stays empty, and the resource directory is then unknown.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) env.executable = exe.string();
  env.current_dir = path_ops::system_current_dir;
  return env;
}

// Handles one line at a time and skips whatever does not fit, so a bad line does not spoil the
// others. Comment lines drop out because their key starts with '#' rather than "XDG_".
std::map<std::string, std::string> parse_user_dirs(std::string_view text,
                                                   std::optional<std::string_view> home) {
  std::map<std::string, std::string> dirs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest of the text is the last line, and emptying text ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_blank(line.substr(0, eq));
    std::string_view value = trim_blank(line.substr(eq + 1));
    // "XDG_" and "_DIR" take eight characters together, so a longer key has a name between them.
    // The length test also refuses "XDG_DIR", where prefix and suffix would share the underscore
    // and the subtraction below would wrap.
    if (key.size() <= 8 || !key.starts_with("XDG_") || !key.ends_with("_DIR")) continue;
    // XDG_MUSIC_DIR has 13 characters, so five are taken from position 4: "MUSIC".
    key = key.substr(4, key.size() - 8);
    // The length test stops a lone quote from counting as both the opening and the closing one.
    if (value.size() < 2 || !value.starts_with('"') || !value.ends_with('"')) continue;
    value = value.substr(1, value.size() - 2);

    std::string path;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (!home) continue;
      // Expanded as the shell would: "$HOME/" is the home directory itself.
      path = std::string(*home);
      // For "$HOME/Music" the rest is "Music". "$HOME" has five characters, and substr(6) on it
      // would throw, so the size is tested first.
      std::string_view rest = value.size() > 6 ? value.substr(6) : std::string_view{};
      if (!rest.empty()) {
        // Avoids a double slash when the home directory is "/" or is written with a trailing
        // slash.
        if (!path.ends_with('/')) path += '/';
        path += shell_unescape(rest);
      }
    } else if (value.starts_with('/')) {
      path = shell_unescape(value);
    } else {
      // The format allows only absolute paths and paths relative to $HOME.
      continue;
    }
    // Assignment rather than insertion makes a later line for the same name replace the earlier
    // one.
    dirs[std::string(key)] = std::move(path);
  }
  return dirs;
}

std::expected<std::string, std::string> base_directory(BaseDirectory directory,
                                                       const Environment& env,
                                                       const AppNames& names) {
  switch (directory) {
    case BaseDirectory::audio:
      return user_dir(env, "MUSIC");
    case BaseDirectory::cache:
      return cache_dir(env);
    case BaseDirectory::config:
      return config_dir(env);
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return data_dir(env);
    case BaseDirectory::document:
      return user_dir(env, "DOCUMENTS");
    case BaseDirectory::download:
      return user_dir(env, "DOWNLOAD");
    case BaseDirectory::picture:
      return user_dir(env, "PICTURES");
    case BaseDirectory::public_share:
      return user_dir(env, "PUBLICSHARE");
    case BaseDirectory::video:
      return user_dir(env, "VIDEOS");
    case BaseDirectory::resource:
      return resource_dir(env, names.name);
    case BaseDirectory::temp: {
      // An empty TMPDIR names no directory; treat it like an unset one.
      std::optional<std::string> tmp = env.variable ? env.variable("TMPDIR") : std::nullopt;
      if (tmp && !tmp->empty()) return *tmp;
      return std::string("/tmp");
    }
    case BaseDirectory::app_config:
      return within(config_dir(env), {names.identifier});
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return within(data_dir(env), {names.identifier});
    case BaseDirectory::app_cache:
      return within(cache_dir(env), {names.identifier});
    case BaseDirectory::app_log:
      // With a data directory of /d and the identifier "org.x" this is /d/org.x/logs; logs live
      // under data, not under the cache.
      return within(data_dir(env), {names.identifier, "logs"});
    case BaseDirectory::desktop:
      return user_dir(env, "DESKTOP");
    case BaseDirectory::executable:
      return xdg_or_home(env, "XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::font:
      return within(data_dir(env), {"fonts"});
    case BaseDirectory::home:
      if (std::optional<std::string> home = home_dir(env)) return *home;
      return unknown();
    case BaseDirectory::runtime:
      if (std::optional<std::string> dir = xdg_variable(env, "XDG_RUNTIME_DIR")) return *dir;
      return unknown();
    case BaseDirectory::template_dir:
      return user_dir(env, "TEMPLATES");
  }
  // Reached when the value is none of the enumerators, for instance after a cast from an unchecked
  // number.
  return unknown();
}

std::expected<std::string, std::string> resolve_directory(BaseDirectory directory,
                                                          std::optional<std::string_view> path,
                                                          const Environment& env,
                                                          const AppNames& names) {
  Result base = base_directory(directory, env, names);
  // A failed lookup is returned before the path is looked at, and without a path the base is the
  // whole answer.
  if (!base || !path) return base;
  if (directory != BaseDirectory::resource) {
    path_ops::push(*base, *path);
    return base;
  }
  // Resource-relative parts never leave the resource directory.
  for (const path_ops::Component& c : path_ops::components(*path)) {
    // For "../a/./b" the parts appended are "_up_", "a" and "b"; for "/etc/x" they are "_root_",
    // "etc" and "x". Replacing the root and parent parts with ordinary names keeps push from
    // restarting at the root or climbing out of the base.
    switch (c.kind) {
      case path_ops::ComponentKind::root:
        path_ops::push(*base, "_root_");
        break;
      case path_ops::ComponentKind::parent:
        path_ops::push(*base, "_up_");
        break;
      case path_ops::ComponentKind::current:
        break;
      case path_ops::ComponentKind::normal:
        path_ops::push(*base, c.text);
        break;
    }
  }
  return base;
}

}  // namespace commands
