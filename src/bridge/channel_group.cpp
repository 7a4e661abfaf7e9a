#include "bridge/channel_group.h"

#include "bridge/channel.h"
#include "json/numeric.h"

namespace bridge {

namespace {

std::optional<Reply> fetch(Call& call) {
  const Request& request = call.request();
  const HeaderValue header = request.header(kChannelIdHeader);
  std::optional<std::uint32_t> data_id;
  if (header != nullptr && json_engine::is_visible_ascii(*header))
    data_id = json_engine::parse_u32_decimal(*header);
  if (!data_id) return fail("missing channel id header");
  auto message = request.runtime != nullptr
                     ? request.runtime->channel_store().take(*data_id, request.webview_label)
                     : std::nullopt;
  if (!message) return fail("data not found");
  if (auto* json = std::get_if<JsonText>(&*message)) return ok_json_text(std::move(json->text));
  return ok_bytes(std::move(std::get<Bytes>(*message)));
}

}  // namespace

GroupPtr make_channel_group() {
  return std::make_shared<const Group>(std::string(kChannelGroupName),
                                       std::vector<Command>{{"fetch", RunOn::gui, fetch}});
}

}  // namespace bridge
