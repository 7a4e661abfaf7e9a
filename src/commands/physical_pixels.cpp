/*
 * Turns logical coordinates and lengths into whole physical pixels and builds the JSON replies
 * made from them. Coordinates and lengths share one scale, round and clamp step, signed for
 * positions and unsigned for sizes. The monitor test uses the same conversion, so it agrees with
 * the edges that pages are given.
 */
#include "commands/physical_pixels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace commands {
namespace {

// Clamped as a double first: converting an out-of-range double to an integer is undefined.
template <class T>
T rounded_clamped(double logical, double scale_factor) {
  const double value = std::round(logical * scale_factor);
  // NaN, for example infinity times a zero scale, must leave here: clamp would let it through to
  // an undefined cast.
  if (std::isnan(value)) return 0;
  // Both limits of the 32-bit types are exact as doubles, so the clamped value fits T. As a
  // length, -2.4 at scale 1.5 gives -3.6, rounds to -4 and becomes 0.
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(value, low, high));
}

}  // namespace

std::int32_t physical_coordinate(double logical, double scale_factor) {
  return rounded_clamped<std::int32_t>(logical, scale_factor);
}

std::uint32_t physical_length(double logical, double scale_factor) {
  return rounded_clamped<std::uint32_t>(logical, scale_factor);
}

OrderedJson position_json(double x, double y, double scale_factor) {
  OrderedJson out = OrderedJson::object();
  out["x"] = physical_coordinate(x, scale_factor);
  out["y"] = physical_coordinate(y, scale_factor);
  return out;
}

OrderedJson size_json(double width, double height, double scale_factor) {
  OrderedJson out = OrderedJson::object();
  out["width"] = physical_length(width, scale_factor);
  out["height"] = physical_length(height, scale_factor);
  return out;
}

OrderedJson monitor_json(const MonitorInfo& monitor) {
  const double scale = monitor.scale_factor;
  const LogicalRect& g = monitor.geometry;
  const LogicalRect& w = monitor.work_area;
  OrderedJson work_area = OrderedJson::object();
  work_area["position"] = position_json(w.x, w.y, scale);
  work_area["size"] = size_json(w.width, w.height, scale);
  OrderedJson out = OrderedJson::object();
  out["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson(nullptr);
  out["size"] = size_json(g.width, g.height, scale);
  out["position"] = position_json(g.x, g.y, scale);
  out["workArea"] = std::move(work_area);
  out["scaleFactor"] = scale;
  return out;
}

bool monitor_contains(const MonitorInfo& monitor, double x, double y) {
  const double scale = monitor.scale_factor;
  const LogicalRect& g = monitor.geometry;
  // Held as doubles so that adding the unsigned length cannot wrap. At scale 1.5, x 0 and width
  // 1280 cover 0 up to but not including 1920, which is left to a neighbour starting there.
  const double left = physical_coordinate(g.x, scale);
  const double top = physical_coordinate(g.y, scale);
  return x >= left && y >= top && x < left + physical_length(g.width, scale) &&
         y < top + physical_length(g.height, scale);
}

bridge::Reply ok_ordered(const OrderedJson& value) {
  // Monitor names come from the display system and may not be UTF-8.
  return bridge::ok_json_text(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

bridge::Reply layer_failure(const WindowLayerError& error, std::string_view not_found) {
  if (error.kind == WindowLayerError::Kind::not_found) return bridge::fail(not_found);
  return bridge::fail("runtime error: " + error.text);
}

}  // namespace commands
