#include "bridge/channel.h"

#include <gtest/gtest.h>

#include "bridge/channel_group.h"
#include "fake_host.h"

namespace bridge {
namespace {

using testing::FakeRuntime;
using testing::RecordingSink;

std::string json_of_size(std::size_t size) {
  // A JSON string literal of exactly `size` bytes.
  return "\"" + std::string(size - 2, 'x') + "\"";
}

TEST(Channel, InlineAndParkedThresholds) {
  FakeRuntime rt;
  {
    Channel channel(rt.runtime, "main", 9);
    ASSERT_TRUE(channel.send_json_text(json_of_size(8191)));
    ASSERT_TRUE(channel.send_json_text(json_of_size(8192)));
    ASSERT_TRUE(channel.send_bytes(Bytes(1023, 1)));
    ASSERT_TRUE(channel.send_bytes(Bytes(1024, 2)));
  }
  const auto scripts = rt.host.script_texts();
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], "window.__SHELL_INTERNALS__.runCallback(9, { message: " +
                            json_of_size(8191) + ", index: 0 })");
  EXPECT_EQ(
      scripts[1],
      "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
      "'Shell-Channel-Id': '0' } }).then((response) => "
      "window.__SHELL_INTERNALS__.runCallback(9, { message: response, index: 1 }))"
      ".catch(console.error)");
  EXPECT_TRUE(scripts[2].starts_with(
      "window.__SHELL_INTERNALS__.runCallback(9, { message: new Uint8Array([1,1,"));
  EXPECT_TRUE(scripts[2].ends_with(",1]).buffer, index: 2 })"));
  EXPECT_NE(scripts[3].find("'Shell-Channel-Id': '1'"), std::string::npos);
  EXPECT_NE(scripts[3].find("{ message: response, index: 3 }"), std::string::npos);
  EXPECT_EQ(scripts[4], "window.__SHELL_INTERNALS__.runCallback(9, { end: true, index: 4 })");

  // The parked messages come back exactly once, in their own form.
  auto json = rt.store.take(0);
  ASSERT_TRUE(json);
  EXPECT_EQ(std::get<JsonText>(*json).text, json_of_size(8192));
  auto raw = rt.store.take(1);
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<Bytes>(*raw), Bytes(1024, 2));
  EXPECT_FALSE(rt.store.take(1));
}

TEST(Channel, ClonesShareTheCounterAndEndOnce) {
  FakeRuntime rt;
  {
    Channel first(rt.runtime, "main", 4);
    Channel second = first;
    ASSERT_TRUE(first.send(nlohmann::json{{"a", 1}}));
    ASSERT_TRUE(second.send(nlohmann::json(2)));
    { Channel third = second; }  // a clone going away is not the end
    ASSERT_TRUE(first.send(nullptr));
  }
  const auto scripts = rt.host.script_texts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[1], "window.__SHELL_INTERNALS__.runCallback(4, { message: 2, index: 1 })");
  EXPECT_EQ(scripts[3], "window.__SHELL_INTERNALS__.runCallback(4, { end: true, index: 3 })");
}

TEST(Channel, FailedSendUsesUpItsIndex) {
  FakeRuntime rt;
  rt.host.known_labels.clear();
  {
    Channel channel(rt.runtime, "gone", 1);
    EXPECT_FALSE(channel.send(1));
    rt.host.known_labels.insert("gone");
    ASSERT_TRUE(channel.send(2));
  }
  const auto scripts = rt.host.script_texts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("index: 1"), std::string::npos);
  EXPECT_NE(scripts[1].find("end: true, index: 2"), std::string::npos);
}

TEST(OneOffChannel, Forms) {
  FakeRuntime rt;
  ASSERT_TRUE(send_one_off(rt.runtime, "main", 3, JsonText{"[1]"}));
  ASSERT_TRUE(send_one_off(rt.runtime, "main", 3, Bytes{5}));
  ASSERT_TRUE(send_one_off(rt.runtime, "main", 3, Bytes(1024, 0)));
  const auto scripts = rt.host.script_texts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "window.__SHELL_INTERNALS__.runCallback(3, [1])");
  EXPECT_EQ(scripts[1], "window.__SHELL_INTERNALS__.runCallback(3, new Uint8Array([5]).buffer)");
  EXPECT_TRUE(scripts[2].ends_with(
      "window.__SHELL_INTERNALS__.runCallback(3, response)).catch(console.error)"));
}

TEST(ChannelFetch, HeaderRulesAndSingleUse) {
  FakeRuntime rt;
  const auto id = rt.store.park(Bytes{1, 2});
  rt.store.park(JsonText{"{\"b\":2}"});
  ChannelGroup group;
  EXPECT_EQ(group.name(), "__SHELL_CHANNEL__");

  auto fetch = [&](std::optional<std::string> header) {
    Request request;
    request.runtime = &rt.runtime;
    if (header) request.headers["shell-channel-id"] = *header;
    auto sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(group.handle("fetch", request, sink));
    EXPECT_EQ(sink->replies.size(), 1u);
    return std::move(sink->replies.at(0));
  };
  auto error_text = [](const Reply& r) {
    const auto* e = std::get_if<ErrorReply>(&r);
    return e ? e->value.get<std::string>() : std::string("<success>");
  };

  EXPECT_EQ(error_text(fetch(std::nullopt)), "missing channel id header");
  EXPECT_EQ(error_text(fetch("abc")), "missing channel id header");
  EXPECT_EQ(error_text(fetch("-0")), "missing channel id header");
  EXPECT_EQ(error_text(fetch("\xC3\xA9")), "missing channel id header");
  EXPECT_EQ(error_text(fetch("77")), "data not found");

  auto raw = fetch(std::to_string(id));
  ASSERT_TRUE(std::holds_alternative<BytesReply>(raw));
  EXPECT_EQ(std::get<BytesReply>(raw).bytes, (Bytes{1, 2}));
  EXPECT_EQ(error_text(fetch(std::to_string(id))), "data not found");

  auto json = fetch("+1");
  ASSERT_TRUE(std::holds_alternative<JsonReply>(json));
  EXPECT_EQ(std::get<JsonReply>(json).text, "{\"b\":2}");

  Request request;
  EXPECT_FALSE(group.handle("other", request, std::make_shared<RecordingSink>()));
}

}  // namespace
}  // namespace bridge
