#include "commands/path_ops.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/os_error.h"

namespace commands::path_ops {
namespace {

bool ends_with_separator(std::string_view text) {
  return text.ends_with('/') || text.ends_with('\\');
}

// Length of what precedes the body of `path`: the root "/" or a leading "." component.
std::size_t prefix_length(std::string_view path) {
  if (path.starts_with('/')) return 1;
  if (path == "." || path.starts_with("./")) return 1;
  return 0;
}

// Drops trailing separators and "." components from the body of `path` (the part after the
// prefix), so that what remains ends with a real component or is the prefix alone.
std::string_view trim_body_end(std::string_view path, std::size_t prefix) {
  while (path.size() > prefix) {
    std::string_view body = path.substr(prefix);
    const std::size_t slash = body.rfind('/');
    std::string_view last = slash == std::string_view::npos ? body : body.substr(slash + 1);
    if (!last.empty() && last != ".") break;
    path.remove_suffix(last.size() + (slash == std::string_view::npos ? 0 : 1));
  }
  return path;
}

enum class Append { text, path };

// The component walk shared by join, normalize and resolve. `text` appends names as plain text
// (no separator after a trailing "\"); `path` appends them as path parts. The walk is done
// over the path itself: what it keeps of the part read so far is never longer than that part,
// so the result is written over text that has already been read. The path is what follows the
// first `from` bytes, which stay.
void walk_in_place(std::string& text, Append mode, std::size_t from = 0) {
  const std::vector<Component> parts = components(std::string_view(text).substr(from));
  char* const data = text.data() + from;
  std::size_t size = 0;  // the result so far is data[0, size)
  for (const Component& c : parts) {
    switch (c.kind) {
      case ComponentKind::root:
        data[0] = '/';
        size = 1;
        break;
      case ComponentKind::current:
        break;
      case ComponentKind::parent: {
        // Removes the last component: the result holds only a root and names.
        if (size == 0 || (size == 1 && data[0] == '/')) break;
        const std::size_t slash = std::string_view(data, size).rfind('/');
        size = slash == std::string_view::npos ? 0 : (slash == 0 ? 1 : slash);
        break;
      }
      case ComponentKind::normal: {
        const bool separated =
            size > 0 && (data[size - 1] == '/' || (mode == Append::text && data[size - 1] == '\\'));
        if (size > 0 && !separated) data[size++] = '/';
        // A name that is already in its place (a path with nothing to resolve) is not moved.
        if (data + size != c.text.data()) std::memmove(data + size, c.text.data(), c.text.size());
        size += c.text.size();
        break;
      }
    }
  }
  text.resize(from + size);
}

std::string walk(std::string_view path, Append mode) {
  std::string result(path);
  walk_in_place(result, mode);
  return result;
}

std::optional<std::string_view> last_name(std::string_view path) {
  const std::vector<Component> parts = components(path);
  if (parts.empty() || parts.back().kind != ComponentKind::normal) return std::nullopt;
  return parts.back().text;
}

}  // namespace

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  const std::size_t prefix = prefix_length(path);
  if (prefix == 1) {
    out.push_back(path.starts_with('/') ? Component{ComponentKind::root, "/"}
                                        : Component{ComponentKind::current, "."});
  }
  std::string_view rest = path.substr(prefix);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    out.push_back({part == ".." ? ComponentKind::parent : ComponentKind::normal, part});
  }
  return out;
}

void push(std::string& base, std::string_view piece) {
  if (piece.starts_with('/')) {
    base.assign(piece);
    return;
  }
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += piece;
}

std::string join(std::span<const std::string> pieces) {
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  return join(std::span<const std::string_view>(views));
}

std::string join(std::span<const std::string_view> pieces, std::string_view lead) {
  std::size_t size = lead.size() + 2;  // room for a closing quote, should lead be an opening one
  for (std::string_view piece : pieces) size += piece.size() + 1;
  std::string text;
  text.reserve(size);
  text += lead;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    text += piece;
    // Each piece ends in a separator so that the next one starts a new component.
    if (!ends_with_separator(piece)) text += '/';
  }
  walk_in_place(text, Append::text, lead.size());
  if (text.size() == lead.size()) text += '.';
  return text;
}

std::string normalize(std::string_view path) {
  std::string result = walk(path, Append::text);
  if (result.empty()) {
    if (path == ".." || path == ".") return std::string(path);
    // A relative path that walks to nothing stays relative: appending the kept trailing
    // separator to the empty result would turn it into the root.
    if (ends_with_separator(path)) return "./";
    return result;
  }
  if (ends_with_separator(path)) result += '/';
  return result;
}

std::expected<std::string, std::string> resolve(
    std::span<const std::string> paths,
    const std::function<std::expected<std::string, std::string>()>& current_dir) {
  std::expected<std::string, std::string> cwd = current_dir();
  if (!cwd) return cwd;
  if (paths.empty()) return cwd;
  std::string text = std::move(*cwd);
  for (const std::string& p : paths) push(text, p);
  walk_in_place(text, Append::path);
  return text;
}

std::expected<std::string, std::string> dirname(std::string_view path) {
  const std::size_t prefix = prefix_length(path);
  std::string_view trimmed = trim_body_end(path, prefix);
  if (trimmed.size() == prefix) {
    // Only the prefix is left: the root has no parent, a leading "." has the empty one.
    if (prefix == 1 && path.starts_with('.')) return std::string();
    return std::unexpected(std::string(kNoParent));
  }
  std::string_view body = trimmed.substr(prefix);
  const std::size_t slash = body.rfind('/');
  std::string_view parent =
      trimmed.substr(0, prefix + (slash == std::string_view::npos ? 0 : slash));
  return std::string(trim_body_end(parent, prefix));
}

std::expected<std::string, std::string> basename(std::string_view path,
                                                 std::optional<std::string_view> ext) {
  std::optional<std::string_view> name = last_name(path);
  if (!name) return std::unexpected(std::string(kNoBasename));
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return std::string(*name);
}

std::expected<std::string, std::string> extname(std::string_view path) {
  std::optional<std::string_view> name = last_name(path);
  if (!name) return std::unexpected(std::string(kNoExtension));
  const std::size_t dot = name->rfind('.');
  // No dot, or only a leading one (a hidden file): no extension.
  if (dot == std::string_view::npos || dot == 0) return std::unexpected(std::string(kNoExtension));
  return std::string(name->substr(dot + 1));
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::expected<std::string, std::string> system_current_dir() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) {
      const int error = errno;
      return std::unexpected(std::string(kCurrentDirFailed) + app::os_error_text(error));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace commands::path_ops
