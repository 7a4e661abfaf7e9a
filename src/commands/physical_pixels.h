// Logical values of the window layer as the physical pixels pages are given, and the JSON
// shapes of positions, sizes and monitors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/group.h"
#include "bridge/reply_sink.h"
#include "commands/window_port.h"

namespace commands {

// Rounded to the nearest integer (halves away from zero), then clamped to the signed 32-bit
// range; NaN counts as 0.
std::int32_t physical_coordinate(double logical, double scale_factor);
// Rounded likewise, then clamped to 0 to 4294967295.
std::uint32_t physical_length(double logical, double scale_factor);

// Objects keep their keys in the order written, as pages are shown them.
using OrderedJson = nlohmann::ordered_json;

OrderedJson position_json(double x, double y, double scale_factor);       // {"x", "y"}
OrderedJson size_json(double width, double height, double scale_factor);  // {"width", "height"}
// {"name", "size", "position", "workArea": {"position", "size"}, "scaleFactor"}, at the
// monitor's own scale factor.
OrderedJson monitor_json(const MonitorInfo& monitor);

// Whether the physical point lies on the monitor (left and top edges included).
bool monitor_contains(const MonitorInfo& monitor, double x, double y);

bridge::Reply ok_ordered(const OrderedJson& value);

// The page's text for a failed lookup: `not_found` when the label named nothing, else
// "runtime error: " and the layer's text.
bridge::Reply layer_failure(const WindowLayerError& error, std::string_view not_found);

// Answers the call from the port's thread: `answer` makes its queries and the reply is
// delivered in the same visit there, so the GUI thread wakes once per call.
template <class Answer>
std::optional<bridge::Reply> answer_on_port(bridge::Call& call, WindowPort& port, Answer answer) {
  port.post(
      [reply = call.defer(), answer = std::move(answer)]() mutable { reply.reply_from(answer); });
  return std::nullopt;
}

}  // namespace commands
