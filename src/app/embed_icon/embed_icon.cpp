// Build-time tool: decodes a PNG into 8-bit RGBA and writes it as a C++ header, so the
// running program carries the default window icon as raw pixels and never decodes a PNG. The
// header also holds those pixels encoded again as an RGBA PNG in a data: URL, for the local
// pages, so the program never encodes one either.
//
//   embed_icon <input.png> <output.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

int fail(const char* what, const char* detail) {
  std::fprintf(stderr, "embed_icon: %s: %s\n", what, detail);
  return 1;
}

std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const unsigned n =
        (bytes[i] << 16) | ((left > 1 ? bytes[i + 1] : 0) << 8) | (left > 2 ? bytes[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += left > 1 ? kDigits[(n >> 6) & 63] : '=';
    out += left > 2 ? kDigits[n & 63] : '=';
  }
  return out;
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

  png_image encoded{};
  encoded.version = PNG_IMAGE_VERSION;
  encoded.width = image.width;
  encoded.height = image.height;
  encoded.format = PNG_FORMAT_RGBA;
  png_alloc_size_t png_size = 0;
  if (!png_image_write_to_memory(&encoded, nullptr, &png_size, 0, pixels.data(), 0, nullptr)) {
    return fail("encoding", encoded.message);
  }
  std::vector<unsigned char> png(png_size);
  if (!png_image_write_to_memory(&encoded, png.data(), &png_size, 0, pixels.data(), 0, nullptr)) {
    return fail("encoding", encoded.message);
  }
  png.resize(png_size);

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
  out << "\n};\n"
      << "inline constexpr char kDefaultIconPngDataUrl[] =\n    \"data:image/png;base64,"
      << base64(png) << "\";\n"
      << "}  // namespace app::generated\n";
  out.close();
  if (!out) return fail(argv[2], "write failed");
  return 0;
}
