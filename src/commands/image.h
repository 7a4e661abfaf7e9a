// Image records kept as resources, the image value that menu commands take for icons, and the
// check an image passes before it becomes a native icon.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "bridge/request.h"
#include "commands/resource_table.h"

namespace commands {

// RGBA bytes, 4 per pixel, rows from the top, no padding. Kept exactly as given: the byte
// count is not held to the dimensions until the image becomes an icon. Immutable, so it is
// shared between threads freely.
class Image final : public Resource {
 public:
  Image(bridge::Bytes rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  ResourceKind kind() const noexcept override { return ResourceKind::image; }

  const bridge::Bytes& rgba() const noexcept { return rgba_; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }

 private:
  const bridge::Bytes rgba_;
  const std::uint32_t width_;
  const std::uint32_t height_;
};

using ImagePtr = std::shared_ptr<const Image>;

// An image value as the page sends it, in the order its forms are tried.
struct ImagePathForm {};   // a string: a file path
struct ImageBytesForm {};  // an array of byte values: an encoded image file
struct ImageRgbaForm {
  bridge::Bytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using ImageValue = std::variant<ImagePathForm, ImageBytesForm, ResourceId, ImageRgbaForm>;

inline constexpr std::string_view kFoundFilePath = "expected RGBA image data, found a file path";
inline constexpr std::string_view kFoundRawBytes = "expected RGBA image data, found raw bytes";

// The image a value names: a record made from the RGBA form, or the image under that id in
// `table` (the calling web view's); the two refused forms give their texts.
std::expected<ImagePtr, std::string> resolve_image(const ImageValue& value,
                                                   const ResourceTable& table);
// Same, inside a run that holds the table.
std::expected<ImagePtr, std::string> resolve_image(const ImageValue& value,
                                                   const ResourceTable::Lock& table);

// Pixels ready to wrap in a native image: 8 bits per channel, alpha, stride width * 4.
struct IconPixels {
  bridge::Bytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

// Whether the image can be a native icon: refused when a side is 0 or the byte count is not
// width * height * 4 (nothing is copied).
std::expected<void, std::string> check_icon(const Image& image);

// A copy of the image's pixels for a native icon. Refused when a side is 0 or the byte count
// is not width * height * 4.
std::expected<IconPixels, std::string> icon_pixels(const Image& image);

}  // namespace commands

namespace bridge {

template <>
struct Decode<commands::ImageValue> {
  static std::expected<commands::ImageValue, std::string> from(const nlohmann::json& value);
};

}  // namespace bridge
