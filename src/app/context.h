// The built-in context: everything the shell knows about itself, fixed at build time.
//
// Built once at start-up (on its own thread, see main.cpp), then shared read-only by const
// reference for the life of the process. Nothing in it is read from a file or can be changed
// at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "acl/access_table.h"

namespace app {

// A semantic version without pre-release or build metadata.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view text;  // "major.minor.patch"
};

// How the program was packaged, as recorded in the patchable marker (see bundle_kind()).
enum class BundleKind : std::uint8_t { Deb, Rpm, AppImage, Msi, Nsis };

// The marker's exact length: "__SHELL_BUNDLE_TYPE_VAR_" and three capital letters.
inline constexpr std::size_t kBundleMarkerSize = 27;

// Reads a marker text: the whole text must be one of the five known forms. Any other text,
// or one of another length, is an unknown kind.
std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker) noexcept;

// The kind recorded in this executable's marker; unknown (nullopt) in an unpatched build.
// Reads the marker afresh on every call, as a packaging step rewrites it in the file.
std::optional<BundleKind> bundle_kind() noexcept;

// Raw RGBA pixels, 8 bits per channel, rows top to bottom, width * height * 4 bytes.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The built-in settings the code reads: only the pattern name, which is written into the
// page scripts. The other fixed settings have no field, as no code could branch on them: the
// shell simply has no development server or bundled frontend, no declared windows, no
// application identifier for the desktop, no global script namespace, no prototype freeze,
// no content-security policy of its own and no local-file scheme.
struct Settings {
  // The bridge pattern name the page scripts send to pages (the direct pattern).
  std::string_view pattern = "brownfield";
};

// The files the shell could serve from memory: none. Every lookup finds nothing.
class EmbeddedFiles {
 public:
  std::optional<std::span<const std::uint8_t>> find(std::string_view /*path*/) const noexcept {
    return std::nullopt;
  }
  std::size_t size() const noexcept { return 0; }
};

class Context {
 public:
  // An empty access table refuses every remote command; start-up uses build_context().
  Context() : access_table_(std::make_shared<const acl::AccessTable>()) {}
  explicit Context(acl::AccessTable access_table)
      : access_table_(std::make_shared<const acl::AccessTable>(std::move(access_table))) {}

  // --- Identity ---------------------------------------------------------------------------
  static constexpr std::string_view product_name() noexcept { return "Lumora"; }
  static constexpr Version version() noexcept { return {0, 1, 2, "0.1.2"}; }
  static constexpr std::string_view identifier() noexcept { return "com.zoduviredez.desktop"; }
  static constexpr std::string_view package_name() noexcept { return "lumora-desktop"; }
  static constexpr std::string_view description() noexcept {
    return "Lumora \u2014 a native shell around the Lumora website";
  }
  static constexpr std::span<const std::string_view> authors() noexcept { return {}; }
  static constexpr std::string_view runtime_version() noexcept { return "2.11.5"; }

  // --- Built-in configuration -------------------------------------------------------------
  // The default window icon, decoded from icons/32x32.png when the program was built.
  Icon default_window_icon() const noexcept;
  // The same pixels as an RGBA PNG in a data: URL, made when the program was built.
  std::string_view default_window_icon_data_url() const noexcept;
  const Settings& settings() const noexcept { return settings_; }
  const EmbeddedFiles& embedded_files() const noexcept { return embedded_files_; }

  // The access table of the site capability; read-only for the life of the process.
  const acl::AccessTable& access_table() const noexcept { return *access_table_; }
  std::shared_ptr<const acl::AccessTable> shared_access_table() const noexcept {
    return access_table_;
  }

 private:
  Settings settings_;
  EmbeddedFiles embedded_files_;
  std::shared_ptr<const acl::AccessTable> access_table_;
};

// Builds the context with the site's access table. Start-up calls it once, on the
// context-building thread; the error is the cause of the failure.
std::expected<Context, std::string> build_context();

}  // namespace app
