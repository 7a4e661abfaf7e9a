// Build-time tool: decodes a PNG into 8-bit RGBA and writes it as a C++ header, so the
// running program carries the default window icon as raw pixels and never decodes a PNG.
//
//   embed_icon <input.png> <output.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

int fail(const char* what, const char* detail) {
  std::fprintf(stderr, "embed_icon: %s: %s\n", what, detail);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage", "embed_icon <input.png> <output.h>");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) return fail(argv[1], image.message);
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return fail(argv[1], image.message);
  }

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) return fail(argv[2], "cannot write");
  out << "// Generated at build time from " << argv[1] << "; do not edit.\n"
      << "#pragma once\n\n#include <cstdint>\n\n"
      << "namespace app::generated {\n"
      << "inline constexpr std::uint32_t kDefaultIconWidth = " << image.width << ";\n"
      << "inline constexpr std::uint32_t kDefaultIconHeight = " << image.height << ";\n"
      << "inline constexpr std::uint8_t kDefaultIconRgba[" << pixels.size() << "] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(pixels[i]) << ",";
  }
  out << "\n};\n}  // namespace app::generated\n";
  out.close();
  if (!out) return fail(argv[2], "write failed");
  return 0;
}
