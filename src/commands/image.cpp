#include "commands/image.h"

#include <climits>

namespace commands {

namespace {

// A template so that one body serves both the table and a Lock on it; a caller already holding a
// Lock can resolve through that.
template <class Table>
std::expected<ImagePtr, std::string> resolve_in(const ImageValue& value, const Table& table) {
  if (std::holds_alternative<ImagePathForm>(value)) {
    return std::unexpected(std::string(kFoundFilePath));
  }
  if (std::holds_alternative<ImageBytesForm>(value)) {
    return std::unexpected(std::string(kFoundRawBytes));
  }
  if (const auto* id = std::get_if<ResourceId>(&value)) {
    auto found = table.get(*id, ResourceKind::image);
    if (!found) return std::unexpected(std::move(found.error()));
    // The static cast relies on the lookup above having asked for ResourceKind::image; changing
    // that kind would make the cast invalid.
    return std::static_pointer_cast<const Image>(std::move(*found));
  }
  const auto& rgba = std::get<ImageRgbaForm>(value);
  // The size is not compared with the byte count here; icon_pixels does that when the image is to
  // be an icon.
  return std::make_shared<const Image>(rgba.rgba, rgba.width, rgba.height);
}

}  // namespace

std::expected<ImagePtr, std::string> resolve_image(const ImageValue& value,
                                                   const ResourceTable& table) {
  return resolve_in(value, table);
}

std::expected<ImagePtr, std::string> resolve_image(const ImageValue& value,
                                                   const ResourceTable::Lock& table) {
  return resolve_in(value, table);
}

std::expected<void, std::string> check_icon(const Image& image) {
  const std::uint64_t width = image.width();
  const std::uint64_t height = image.height();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    return std::unexpected("an image of " + size + " pixels cannot be an icon");
  }
  // The native image takes int sizes and an int row stride.
  if (width > INT_MAX / 4 || height > INT_MAX) {
    return std::unexpected("an image of " + size + " pixels is too large for an icon");
  }
  const std::uint64_t expected = width * height * 4;
  if (image.rgba().size() != expected) {
    return std::unexpected("an icon of " + size + " pixels needs " + std::to_string(expected) +
                           " bytes of RGBA data, the image has " +
                           std::to_string(image.rgba().size()));
  }
  return {};
}

std::expected<IconPixels, std::string> icon_pixels(const Image& image) {
  if (auto fits = check_icon(image); !fits) return std::unexpected(std::move(fits.error()));
  return IconPixels{image.rgba(), image.width(), image.height(), image.width() * 4};
}

}  // namespace commands

namespace bridge {

namespace {

// An array whose every element is an integer from 0 to 255; nullopt otherwise.
std::optional<Bytes> byte_array(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  Bytes out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // Numbers stored as floating point are refused even when whole, so 1.0 does not count as a
    // byte.
    if (!item.is_number_integer()) return std::nullopt;
    // The library stores integers as signed or unsigned; each is read in its own type so that a
    // huge unsigned value is not converted to a negative one before the range check.
    if (item.is_number_unsigned()) {
      const auto v = item.get<std::uint64_t>();
      if (v > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(v));
    } else {
      const auto v = item.get<std::int64_t>();
      if (v < 0 || v > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return out;
}

}  // namespace

std::expected<commands::ImageValue, std::string> Decode<commands::ImageValue>::from(
    const nlohmann::json& value) {
  if (value.is_string()) return commands::ImagePathForm{};
  // The array is decoded just to test it, because the form carries no data. An empty array passes,
  // while one containing 300 falls through to the error at the end.
  if (value.is_array() && byte_array(value)) return commands::ImageBytesForm{};
  if (value.is_number()) {
    // A negative or otherwise undecodable number gets the general message below, not the integer
    // decoder's own error.
    if (auto id = Decode<std::uint32_t>::from(value)) return *id;
  }
  if (value.is_object()) {
    const auto rgba = value.find("rgba");
    const auto width = value.find("width");
    const auto height = value.find("height");
    // All three keys must be found before the iterators are dereferenced. Other keys are ignored.
    if (rgba != value.end() && width != value.end() && height != value.end()) {
      auto bytes = byte_array(*rgba);
      auto w = Decode<std::uint32_t>::from(*width);
      auto h = Decode<std::uint32_t>::from(*height);
      if (bytes && w && h) return commands::ImageRgbaForm{std::move(*bytes), *w, *h};
    }
  }
  return std::unexpected("data did not match any form of an image value");
}

}  // namespace bridge
