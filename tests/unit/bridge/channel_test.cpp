/*
 * Checks how messages travel from the native side to a page. A small message is written straight
 * into a script run in the web view; a large one is parked in a store, and the script makes the
 * page collect it by id through the fetch command. The fake runtime records the scripts and holds
 * the store, so the tests can compare the script texts and then take out what was parked. A
 * channel announces its end when its last copy is destroyed, which is why the tests create
 * channels in an inner scope and read the scripts after it.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include "bridge/channel_group.h"
#include "bridge/group.h"
#include "fake_host_port.h"

namespace bridge {
namespace {

using testing::FakeRuntime;
using testing::RecordingSink;

// The two quotes count towards the size, so 8192 gives 8190 letters. The size must be at least 2,
// or the unsigned subtraction wraps around.
std::string json_of_size(std::size_t size) {
  // A JSON string literal of exactly `size` bytes.
  return "\"" + std::string(size - 2, 'x') + "\"";
}

// The limits differ by kind: JSON text goes inline up to 8191 bytes and is parked from 8192, raw
// bytes go inline up to 1023 and are parked from 1024.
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
  // Four messages and the end script that the channel's destruction adds.
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], "window.__SHELL_INTERNALS__.runCallback(9, { message: " +
                            json_of_size(8191) + ", index: 0 })");
  // Two separate numbers appear here. The header carries the store's id, 0 for the first parked
  // message, while the index is the message's place in the channel. The fourth message therefore
  // has id 1 but index 3.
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
  // The end takes the next index after the last message. A parked message arrives only once its
  // fetch completes, so the index, not the time of arrival, gives the order.
  EXPECT_EQ(scripts[4], "window.__SHELL_INTERNALS__.runCallback(9, { end: true, index: 4 })");

  // The parked messages come back exactly once, in their own form.
  auto json = rt.store.take(0, "main");
  ASSERT_TRUE(json);
  EXPECT_EQ(std::get<JsonText>(*json).text, json_of_size(8192));
  auto raw = rt.store.take(1, "main");
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<Bytes>(*raw), Bytes(1024, 2));
  EXPECT_FALSE(rt.store.take(1, "main"));
}

// Copies draw their indexes from one counter: the three sends get 0, 1 and 2 whichever copy makes
// them. The end follows once, with index 3, when both remaining copies are gone.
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
  // With no known label, the script for "gone" cannot be run and the first send fails.
  rt.host.known_labels.clear();
  {
    Channel channel(rt.runtime, "gone", 1);
    EXPECT_FALSE(channel.send(1));
    rt.host.known_labels.insert("gone");
    ASSERT_TRUE(channel.send(2));
  }
  const auto scripts = rt.host.script_texts();
  ASSERT_EQ(scripts.size(), 2u);
  // The failed send took index 0, so the first recorded script has index 1 and the end has 2.
  EXPECT_NE(scripts[0].find("index: 1"), std::string::npos);
  EXPECT_NE(scripts[1].find("end: true, index: 2"), std::string::npos);
}

// A one-off message is passed to the callback bare, with no index and no end script: three sends
// leave exactly three scripts. Bytes are still parked from 1024 on.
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
  const auto id = rt.store.park("main", Bytes{1, 2});
  rt.store.park("main", JsonText{"{\"b\":2}"});
  const auto other_view = rt.store.park("other", JsonText{"[3]"});
  const auto group = make_channel_group();
  const Command* command = group->find("fetch");
  ASSERT_NE(command, nullptr);

  // Runs the command once with a fresh request and sink. The reply is read straight after
  // run_routine, so the command must have answered by the time that returns.
  auto fetch = [&](std::optional<std::string> header) {
    Request request;
    request.runtime = &rt.runtime;
    request.webview_label = "main";
    // The key is the lower-case form of the header name that the channel's script sends.
    if (header) request.headers["shell-channel-id"] = *header;
    auto sink = std::make_shared<RecordingSink>();
    Call call(std::move(request), "fetch", sink);
    run_routine(*command, call);
    EXPECT_EQ(sink->replies.size(), 1u);
    return std::move(sink->replies.at(0));
  };
  // A success yields a marker text, so an unexpected one fails the comparison and shows up in its
  // output.
  auto error_text = [](const Reply& r) {
    const auto* e = std::get_if<ErrorReply>(&r);
    return e ? e->value.get<std::string>() : std::string("<success>");
  };

  // A header that does not parse as an id is reported exactly like an absent one. A well-formed id
  // with nothing parked under it, such as 77, gets a different error.
  EXPECT_EQ(error_text(fetch(std::nullopt)), "missing channel id header");
  EXPECT_EQ(error_text(fetch("abc")), "missing channel id header");
  EXPECT_EQ(error_text(fetch("-0")), "missing channel id header");
  EXPECT_EQ(error_text(fetch("\xC3\xA9")), "missing channel id header");
  EXPECT_EQ(error_text(fetch("77")), "data not found");

  auto raw = fetch(std::to_string(id));
  ASSERT_TRUE(std::holds_alternative<BytesReply>(raw));
  EXPECT_EQ(std::get<BytesReply>(raw).bytes, (Bytes{1, 2}));
  EXPECT_EQ(error_text(fetch(std::to_string(id))), "data not found");

  // The JSON text was parked second, after id 0, so its id is 1. A leading plus sign is accepted.
  auto json = fetch("+1");
  ASSERT_TRUE(std::holds_alternative<JsonReply>(json));
  EXPECT_EQ(std::get<JsonReply>(json).text, "{\"b\":2}");

  // Another web view's message is not this page's to take.
  EXPECT_EQ(error_text(fetch(std::to_string(other_view))), "data not found");
  // The refused fetch did not use the message up: it can still be taken under its own label.
  EXPECT_TRUE(rt.store.take(other_view, "other").has_value());
}

TEST(ChannelStore, DropsWhatAGonePageParked) {
  ChannelStore store;
  const auto a = store.park("main", JsonText{"[1]"});
  const auto b = store.park("other", JsonText{"[2]"});
  const auto c = store.park("main", Bytes(10, 7));
  // The store counts the length of the JSON text or of the raw bytes; "[1]" is 3.
  EXPECT_EQ(store.bytes(), 3u + 3u + 10u);
  store.drop_web_view("main");
  EXPECT_FALSE(store.take(a, "main"));
  EXPECT_FALSE(store.take(c, "main"));
  EXPECT_EQ(store.bytes(), 3u);
  EXPECT_TRUE(store.take(b, "other"));
  EXPECT_EQ(store.bytes(), 0u);
  // A page parked for after the drop is kept.
  const auto d = store.park("main", JsonText{"[4]"});
  EXPECT_TRUE(store.take(d, "main"));
}

// When the total exceeds the cap, the oldest messages go first, and the callback gets one line for
// each one dropped.
TEST(ChannelStore, CapDropsTheOldestWithOneLineEach) {
  std::vector<std::string> lines;
  ChannelStore store(100, [&](std::string_view line) { lines.emplace_back(line); });
  const auto first = store.park("main", Bytes(40, 1));
  const auto second = store.park("main", Bytes(40, 2));
  EXPECT_TRUE(lines.empty());
  const auto third = store.park("main", Bytes(40, 3));  // 120 > 100: the first goes
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("40 bytes"), std::string::npos) << lines[0];
  EXPECT_FALSE(store.take(first, "main"));
  EXPECT_EQ(store.bytes(), 80u);
  // Taking frees room: the next park drops nothing.
  EXPECT_TRUE(store.take(second, "main"));
  // The third message's 40 bytes and these 60 make exactly 100. Reaching the cap is allowed; only
  // going over it drops anything.
  store.park("main", Bytes(60, 4));
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(store.take(third, "main"));
  // One message larger than the whole cap empties the store and is still kept.
  store.park("main", Bytes(10, 5));
  // The 60 and 10 byte messages are both dropped, which brings the lines from 1 to 3, and the 150
  // bytes stay although they exceed the cap alone.
  const auto huge = store.park("main", Bytes(150, 6));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::get<Bytes>(*store.take(huge, "main")).size(), 150u);
  EXPECT_EQ(store.bytes(), 0u);
}

}  // namespace
}  // namespace bridge
