// patch-bundle-type FILE KIND: records how the program was packaged by overwriting, in place,
// the last three letters of the package-kind marker that an unpatched build carries
// ("__SHELL_BUNDLE_TYPE_VAR_UNK"). KIND is one of DEB, RPM, APP, MSI, NSS.
//
// It refuses, and leaves the file untouched, unless the unpatched marker occurs exactly once:
// none means the file is not our program or was patched already, more than one means it
// cannot tell which copy the program reads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"

namespace {

constexpr std::string_view kMarkerPrefix = "__SHELL_BUNDLE_TYPE_VAR_";
constexpr std::string_view kUnpatchedEnding = "UNK";
static_assert(kMarkerPrefix.size() + kUnpatchedEnding.size() == app::kBundleMarkerSize);

std::expected<std::vector<char>, std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot read ") + path);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("cannot read ") + path);
  return bytes;
}

// Offsets of every occurrence of `needle` in `haystack`.
std::vector<std::size_t> find_all(const std::vector<char>& haystack, std::string_view needle) {
  std::vector<std::size_t> found;
  const std::string_view text(haystack.data(), haystack.size());
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    found.push_back(at);
  }
  return found;
}

std::expected<void, std::string> patch(const char* path, std::string_view ending) {
  const std::string patched = std::string(kMarkerPrefix) + std::string(ending);
  if (!app::bundle_kind_from_marker(patched)) {
    return std::unexpected("unknown kind \"" + std::string(ending) +
                           "\" (expected DEB, RPM, APP, MSI or NSS)");
  }
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string unpatched = std::string(kMarkerPrefix) + std::string(kUnpatchedEnding);
  const std::vector<std::size_t> found = find_all(*bytes, unpatched);
  if (found.size() != 1) {
    return std::unexpected(std::string(path) + ": the unpatched marker " + unpatched + " occurs " +
                           std::to_string(found.size()) + " times, expected exactly once");
  }
  const off_t offset = static_cast<off_t>(found.front() + kMarkerPrefix.size());
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string("cannot open ") + path + ": " + strerror(errno));
  const ssize_t written = ::pwrite(fd, ending.data(), ending.size(), offset);
  const int write_error = errno;
  const bool synced = written == static_cast<ssize_t>(ending.size()) && ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(ending.size())) {
    return std::unexpected(std::string("cannot write ") + path + ": " + strerror(write_error));
  }
  if (!synced) {
    return std::unexpected(std::string("cannot write ") + path + ": " + strerror(sync_error));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: patch-bundle-type FILE DEB|RPM|APP|MSI|NSS\n");
    return 2;
  }
  try {
    auto result = patch(argv[1], argv[2]);
    if (!result) {
      std::fprintf(stderr, "patch-bundle-type: %s\n", result.error().c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "patch-bundle-type: %s\n", e.what());
    return 1;
  }
}
