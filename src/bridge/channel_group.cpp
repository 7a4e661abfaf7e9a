#include "bridge/channel_group.h"

#include "bridge/channel.h"
#include "bridge/numeric.h"

namespace bridge {

std::string_view ChannelGroup::name() const { return kChannelGroupName; }

bool ChannelGroup::handle(std::string_view command, Request& request, const ReplySinkPtr& sink) {
  if (command != "fetch") return false;
  const std::string* header = request.header(kChannelIdHeader);
  std::optional<std::uint32_t> data_id;
  if (header != nullptr && is_visible_ascii(*header)) data_id = parse_u32_decimal(*header);
  if (!data_id) {
    sink->fail("missing channel id header");
    return true;
  }
  auto message =
      request.runtime != nullptr ? request.runtime->channel_store().take(*data_id) : std::nullopt;
  if (!message) {
    sink->fail("data not found");
    return true;
  }
  if (auto* json = std::get_if<JsonText>(&*message)) {
    sink->ok_json_text(std::move(json->text));
  } else {
    sink->ok_bytes(std::move(std::get<Bytes>(*message)));
  }
  return true;
}

}  // namespace bridge
