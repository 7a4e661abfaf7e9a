/*
 * Builds a group with one command, which decodes `rid`, hands it to close_resource and replies
 * null or the error text.
 */
#include "commands/resources_group.h"

#include <nlohmann/json.hpp>

namespace commands {

bridge::GroupPtr make_resources_group(ResourcePort& scope) {
  using bridge::Call;
  using bridge::Reply;
  return std::make_shared<const bridge::Group>(
      std::string(kResourcesGroupName),
      std::vector<bridge::Command>{
          {"close", bridge::RunOn::gui,
           [&scope](Call& call) -> Reply {
             auto rid = call.args().required<ResourceId>("rid");
             if (!rid) return bridge::fail(rid.error());
             // The labels come from the request, not the arguments, so the arguments choose only
             // the id, not the tables searched.
             const bridge::Request& request = call.request();
             auto closed = close_resource(scope, request.webview_label, request.window_label, *rid);
             if (!closed) return bridge::fail(closed.error());
             return bridge::ok(nullptr);
           }},
      });
}

}  // namespace commands
