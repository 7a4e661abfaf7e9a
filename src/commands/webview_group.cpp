/*
 * Answers page queries about the application's web views: the full list, and the position or size
 * of one of them. Arguments are decoded on the pool, then a closure posted to the port runs the
 * query and builds the reply. The two geometry commands share one template and differ only in the
 * function that shapes the result.
 */
#include "commands/webview_group.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/physical_pixels.h"

namespace commands {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::RunOn;

// A command on the geometry of the web view its `label` names, or of the calling web view
// when the label is absent, null or empty.
template <class Shape>
bridge::Command reading(std::string_view name, std::shared_ptr<WindowPort> port, Shape shape) {
  return {
      name, RunOn::pool, [port = std::move(port), shape](Call& call) -> std::optional<Reply> {
        auto label = call.args().optional<std::string>("label");
        // A label that fails to decode is answered at once, without posting to the port.
        if (!label) return bridge::fail(label.error());
        std::string target = *label && !(*label)->empty() ? **label : call.request().webview_label;
        // The closure runs later on the port's thread, so it owns the target text and a share of
        // the port. The handler itself returns nullopt, and the reply comes from the closure.
        return answer_on_port(call, *port, [port, shape, target = std::move(target)]() -> Reply {
          auto geometry = port->web_view_geometry(target);
          if (!geometry) return layer_failure(geometry.error(), kWebviewNotFound);
          return shape(*geometry);
        });
      }};
}

}  // namespace

bridge::GroupPtr make_webview_group(std::shared_ptr<WindowPort> port) {
  return std::make_shared<const bridge::Group>(
      std::string(kWebviewGroupName),
      std::vector<bridge::Command>{
          {"get_all_webviews", RunOn::pool,
           [port](Call& call) -> std::optional<Reply> {
             return answer_on_port(call, *port, [port]() -> Reply {
               // Starts as an array, so with no web views the page gets [] and not null.
               OrderedJson all = OrderedJson::array();
               for (const WebViewRef& ref : port->web_views()) {
                 OrderedJson entry = OrderedJson::object();
                 entry["window_label"] = ref.window_label;
                 entry["label"] = ref.label;
                 all.push_back(std::move(entry));
               }
               return ok_ordered(all);
             });
           }},
          reading("webview_position", port,
                  [](const WebViewGeometry& g) {
                    return ok_ordered(position_json(g.bounds.x, g.bounds.y, g.scale_factor));
                  }),
          reading("webview_size", port,
                  [](const WebViewGeometry& g) {
                    return ok_ordered(size_json(g.bounds.width, g.bounds.height, g.scale_factor));
                  }),
      });
}

}  // namespace commands
