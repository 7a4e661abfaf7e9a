#include "commands/image_group.h"

#include <nlohmann/json.hpp>

#include "commands/image.h"

namespace commands {

namespace {

using bridge::Call;
using bridge::Reply;

// The calling web view's table holds every image the page made; only it is searched.
std::expected<ImagePtr, std::string> image_of(ResourcePort& scope, const Call& call) {
  auto rid = call.args().required<ResourceId>("rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  ResourceTablePtr table = scope.web_view_table(call.request().webview_label);
  if (!table) return std::unexpected(invalid_resource_id(*rid));
  auto image = table->get_as<const Image>(*rid, ResourceKind::image);
  if (!image) return std::unexpected(std::move(image.error()));
  return ImagePtr(std::move(*image));
}

}  // namespace

bridge::GroupPtr make_image_group(ResourcePort& scope) {
  using bridge::RunOn;
  return std::make_shared<const bridge::Group>(
      std::string(kImageGroupName),
      std::vector<bridge::Command>{
          {"new", RunOn::gui,
           [&scope](Call& call) -> Reply {
             const bridge::Args args = call.args();
             auto rgba = args.required<bridge::Bytes>("rgba");
             if (!rgba) return bridge::fail(rgba.error());
             auto width = args.required<std::uint32_t>("width");
             if (!width) return bridge::fail(width.error());
             auto height = args.required<std::uint32_t>("height");
             if (!height) return bridge::fail(height.error());
             ResourceTablePtr table = scope.web_view_table(call.request().webview_label);
             if (!table) return bridge::fail("failed to acquire webview reference");
             auto id = table->add(std::make_shared<Image>(std::move(*rgba), *width, *height));
             if (!id) return bridge::fail(id.error());
             return bridge::ok(*id);
           }},
          // Raw bytes: an ArrayBuffer on the scheme transport, a number array by script.
          {"rgba", RunOn::gui,
           [&scope](Call& call) -> Reply {
             auto image = image_of(scope, call);
             if (!image) return bridge::fail(image.error());
             return bridge::ok_bytes((*image)->rgba());
           }},
          {"size", RunOn::gui,
           [&scope](Call& call) -> Reply {
             auto image = image_of(scope, call);
             if (!image) return bridge::fail(image.error());
             return bridge::ok({{"width", (*image)->width()}, {"height", (*image)->height()}});
           }},
          // Decoding image files is left out of this program; the arguments are not read.
          {"from_bytes", RunOn::gui, [](Call&) { return bridge::fail(kFromBytesUnsupported); }},
          {"from_path", RunOn::gui, [](Call&) { return bridge::fail(kFromPathUnsupported); }},
      });
}

}  // namespace commands
