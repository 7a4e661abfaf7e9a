// Channel references, the channel store and the fetch command's header. Fields: a channel
// reference text, a Shell-Channel-Id header value, and store operations (one byte each).
// Oracle: a reference parses exactly when it is the prefix and a u32 number, with the two
// error texts; the store holds what a plain model of it holds (oldest dropped first past its
// capacity, a message taken once and only by its web view); a fetch is answered once, with
// the parked message or one of the two error texts.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/channel.h"
#include "bridge/channel_group.h"
#include "bridge/fake_host_port.h"
#include "commands/run_command.h"
#include "fuzz_support.h"
#include "json/numeric.h"

namespace {

constexpr std::size_t kCapacity = 2048;

struct Parked {
  std::string label;
  bridge::ChannelMessage message;
};

std::size_t size_of(const bridge::ChannelMessage& m) {
  if (const auto* j = std::get_if<bridge::JsonText>(&m)) return j->text.size();
  return std::get<bridge::Bytes>(m).size();
}

bool same(const bridge::ChannelMessage& a, const bridge::ChannelMessage& b) {
  if (a.index() != b.index()) return false;
  if (const auto* j = std::get_if<bridge::JsonText>(&a))
    return j->text == std::get<bridge::JsonText>(b).text;
  return std::get<bridge::Bytes>(a) == std::get<bridge::Bytes>(b);
}

void check_reference(std::string_view text) {
  auto id = bridge::parse_channel_reference(text);
  if (!text.starts_with(bridge::kChannelPrefix)) {
    fuzz::check(!id && id.error() == "invalid channel string", "reference without the prefix");
    return;
  }
  const auto number = json_engine::parse_u32_decimal(text.substr(bridge::kChannelPrefix.size()));
  if (number) {
    fuzz::check(id && *id == *number, "reference number");
  } else {
    fuzz::check(!id && id.error() == "invalid channel ID", "reference with a bad number");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::fields(fuzz::as_text(data, size), 3);
  check_reference(f[0]);

  bridge::testing::FakeHostPort host;
  bridge::ChannelStore store(kCapacity, [](std::string_view) {});
  bridge::Runtime runtime{host, store};
  std::map<std::uint32_t, Parked> model;
  std::size_t model_bytes = 0;
  std::uint32_t next_id = 0;
  const auto drop_oldest_until = [&](std::size_t incoming) {
    while (!model.empty() && model_bytes + incoming > kCapacity) {
      model_bytes -= size_of(model.begin()->second.message);
      model.erase(model.begin());
    }
  };

  const std::string_view ops = f.size() > 2 ? f[2] : std::string_view{};
  for (std::size_t i = 0; i < ops.size() && i < 64; ++i) {
    const auto op = static_cast<unsigned char>(ops[i]);
    const std::string label = (op & 0x10) != 0 ? "other" : "main";
    switch (op % 4) {
      case 0:
      case 1: {
        // Sizes up to past the capacity, so eviction and oversized messages both happen.
        const std::size_t n = (op >> 5) * 300 + (op & 0x0F);
        bridge::ChannelMessage m =
            op % 4 == 0 ? bridge::ChannelMessage(bridge::JsonText{std::string(n, '1')})
                        : bridge::ChannelMessage(bridge::Bytes(n, static_cast<std::uint8_t>(op)));
        drop_oldest_until(n);
        const std::uint32_t id = store.park(label, m);
        fuzz::check(id == next_id++, "data ids count up");
        model_bytes += n;
        model.emplace(id, Parked{label, std::move(m)});
        break;
      }
      case 2: {
        const std::uint32_t id = next_id == 0 ? 0 : (op >> 2) % next_id;
        auto taken = store.take(id, label);
        auto it = model.find(id);
        const bool expect = it != model.end() && it->second.label == label;
        fuzz::check(taken.has_value() == expect, "take found a different message");
        if (expect) {
          fuzz::check(same(*taken, it->second.message), "take gave another message");
          model_bytes -= size_of(it->second.message);
          model.erase(it);
        }
        break;
      }
      case 3:
        store.drop_web_view(label);
        std::erase_if(model, [&](const auto& e) {
          if (e.second.label != label) return false;
          model_bytes -= size_of(e.second.message);
          return true;
        });
        break;
    }
    fuzz::check(store.bytes() == model_bytes, "the store's byte count");
  }

  // The fetch command, as a page sends it, with the header value given.
  if (f.size() < 2) return 0;
  const auto group = bridge::make_channel_group();
  const bridge::Command& fetch = group->commands()[0];
  for (int attempt = 0; attempt < 2; ++attempt) {
    bridge::Request request =
        commands::testing::request_for(*group, "fetch", nlohmann::json::object());
    request.headers.emplace(std::string(bridge::kChannelIdHeader), std::string(f[1]));
    request.runtime = &runtime;
    auto reply = commands::testing::run_command(fetch, std::move(request));
    fuzz::check(reply.has_value(), "fetch gave no reply");
    std::optional<std::uint32_t> id;
    if (json_engine::is_visible_ascii(f[1])) id = json_engine::parse_u32_decimal(f[1]);
    auto it = id ? model.find(*id) : model.end();
    if (it != model.end() && it->second.label == "main") {
      if (const auto* j = std::get_if<bridge::JsonReply>(&*reply)) {
        fuzz::check(same(bridge::JsonText{j->text}, it->second.message), "fetched JSON");
      } else {
        const auto* b = std::get_if<bridge::BytesReply>(&*reply);
        fuzz::check(b != nullptr && same(b->bytes, it->second.message), "fetched bytes");
      }
      model_bytes -= size_of(it->second.message);
      model.erase(it);
    } else {
      const auto* e = std::get_if<bridge::ErrorReply>(&*reply);
      fuzz::check(e != nullptr && e->value.is_string(), "fetch without a message did not fail");
      fuzz::check(e->value == (id ? "data not found" : "missing channel id header"),
                  "fetch error text", e->value.dump());
    }
    fuzz::check(store.bytes() == model_bytes, "the store's byte count after a fetch");
  }
  return 0;
}
