/*
 * Pins the constants that app::Context reports and its icon, and the parsing of bundle markers.
 * libpng checks the icon twice: the raw pixels against the PNG in the source tree, then the PNG
 * inside the data: URL, unpacked by from_base64, against those same raw pixels. Together the two
 * tests tie the file, the built-in pixels and the URL to one image.
 */
#include "app/context.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

TEST(Context, IdentityValues) {
  const app::Context context;
  EXPECT_EQ(context.product_name(), "Lumora");
  EXPECT_EQ(context.version().text, "0.1.2");
  EXPECT_EQ(context.version().major, 0u);
  EXPECT_EQ(context.version().minor, 1u);
  EXPECT_EQ(context.version().patch, 2u);
  EXPECT_EQ(context.identifier(), "com.zoduviredez.desktop");
  EXPECT_EQ(context.package_name(), "lumora-desktop");
  // \xE2\x80\x94 is an em dash in UTF-8; the space after it ends the hex escape, which would
  // otherwise take in a following hex digit.
  EXPECT_EQ(context.description(), "Lumora \xE2\x80\x94 a native shell around the Lumora website");
  EXPECT_TRUE(context.authors().empty());
  EXPECT_EQ(context.runtime_version(), "2.11.5");
  EXPECT_EQ(context.settings().pattern, "brownfield");
  EXPECT_EQ(context.embedded_files().size(), 0u);
  EXPECT_FALSE(context.embedded_files().find("index.html").has_value());
}

// The built-in pixels are exactly what icons/32x32.png decodes to.
TEST(Context, DefaultWindowIconIsTheDecodedPng) {
  const auto icon = app::Context().default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 x 32 pixels at 4 bytes each (RGBA) give 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::string path = std::string(LUMORA_SOURCE_DIR) + "/icons/32x32.png";
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  // The format is set before PNG_IMAGE_SIZE, which computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon.rgba.begin(), icon.rgba.end()));
}

// Collects 6 bits per character and emits a byte once 8 are waiting: 'T' (19) and 'W' (22) make 19
// * 64 + 22 = 1238 in 12 bits, so 1238 >> 4 = 77 goes out and 4 bits wait. Bits already emitted
// stay in the accumulator, but the cast to uint8_t drops them.
std::vector<std::uint8_t> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    // strchr also finds the terminating zero, so a NUL character needs its own test. A bad
    // character empties the result, which the caller's size check then catches.
    if (at == nullptr || c == '\0') return {};
    bits = (bits << 6) | static_cast<unsigned>(at - digits);
    if ((count += 6) >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
  }
  return out;
}

// The local pages' icon: a data: URL whose PNG decodes to the window icon's pixels.
TEST(Context, DefaultWindowIconDataUrlHoldsTheSamePixels) {
  const app::Context context;
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  const std::string_view url = context.default_window_icon_data_url();
  ASSERT_TRUE(url.starts_with(kPrefix));
  const std::vector<std::uint8_t> png = from_base64(url.substr(kPrefix.size()));
  ASSERT_GT(png.size(), 8u);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 32u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  const auto icon = context.default_window_icon();
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon.rgba.begin(), icon.rgba.end()));
}

// The whole marker must match, case included: "app", "APPX" and "AP" each miss "APP" by one detail
// and give no kind.
TEST(BundleKind, MarkerForms) {
  using app::BundleKind;
  struct Case {
    std::string_view marker;
    std::optional<BundleKind> kind;
  };
  const Case cases[] = {
      {"__SHELL_BUNDLE_TYPE_VAR_DEB", BundleKind::Deb},
      {"__SHELL_BUNDLE_TYPE_VAR_RPM", BundleKind::Rpm},
      {"__SHELL_BUNDLE_TYPE_VAR_APP", BundleKind::AppImage},
      {"__SHELL_BUNDLE_TYPE_VAR_MSI", BundleKind::Msi},
      {"__SHELL_BUNDLE_TYPE_VAR_NSS", BundleKind::Nsis},
      {"__SHELL_BUNDLE_TYPE_VAR_UNK", std::nullopt},
      {"__SHELL_BUNDLE_TYPE_VAR_app", std::nullopt},
      {"__SHELL_BUNDLE_TYPE_VAR_APPX", std::nullopt},
      {"__SHELL_BUNDLE_TYPE_VAR_AP", std::nullopt},
      {"__OTHER_BUNDLE_TYPE_VAR__APP", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::bundle_kind_from_marker(c.marker), c.kind) << c.marker;
  // This build was not packaged.
  EXPECT_EQ(app::bundle_kind(), std::nullopt);
}

}  // namespace
