#include "app/context.h"

#include <array>

#include "app/default_icon_data.h"

namespace app {

namespace {

static_assert(sizeof(generated::kDefaultIconRgba) ==
                  std::size_t{generated::kDefaultIconWidth} * generated::kDefaultIconHeight * 4,
              "the icon header holds width * height RGBA pixels");
static_assert(generated::kDefaultIconWidth == 32 && generated::kDefaultIconHeight == 32,
              "icons/32x32.png must be 32 x 32 pixels");

}  // namespace

// The packaging step finds this text in the executable and overwrites its last three letters
// in place ("APP" for the application image). It lives in a section of its own and is read
// through a volatile access, so neither the compiler nor the linker folds or drops it, and an
// unpatched build reads "UNK", which is no known kind.
extern "C" {
[[gnu::used, gnu::section(".lumora_bundle_kind")]] volatile const char
    lumora_bundle_kind_marker[kBundleMarkerSize + 1] = "__SHELL_BUNDLE_TYPE_VAR_UNK";
}

std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker) noexcept {
  if (marker.size() != kBundleMarkerSize) return std::nullopt;
  struct Form {
    std::string_view text;
    BundleKind kind;
  };
  static constexpr std::array<Form, 5> kForms{{
      {"__SHELL_BUNDLE_TYPE_VAR_DEB", BundleKind::Deb},
      {"__SHELL_BUNDLE_TYPE_VAR_RPM", BundleKind::Rpm},
      {"__SHELL_BUNDLE_TYPE_VAR_APP", BundleKind::AppImage},
      {"__SHELL_BUNDLE_TYPE_VAR_MSI", BundleKind::Msi},
      {"__SHELL_BUNDLE_TYPE_VAR_NSS", BundleKind::Nsis},
  }};
  for (const auto& form : kForms) {
    if (marker == form.text) return form.kind;
  }
  return std::nullopt;
}

std::optional<BundleKind> bundle_kind() noexcept {
  std::array<char, kBundleMarkerSize> copy{};
  for (std::size_t i = 0; i < kBundleMarkerSize; ++i) copy[i] = lumora_bundle_kind_marker[i];
  return bundle_kind_from_marker(std::string_view(copy.data(), copy.size()));
}

Icon Context::default_window_icon() const noexcept {
  return Icon{std::span<const std::uint8_t>(generated::kDefaultIconRgba),
              generated::kDefaultIconWidth, generated::kDefaultIconHeight};
}

std::string_view Context::default_window_icon_data_url() const noexcept {
  return generated::kDefaultIconPngDataUrl;
}

}  // namespace app
