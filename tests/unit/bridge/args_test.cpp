/*
 * Checks how a command's arguments are read out of the body of its request. The tests build a
 * Request, mostly through json_request, wrap it in Args together with a command name, and compare
 * either the value or the complete error text. Arguments are asked for by snake case name and
 * looked up under the camel case key, and that key is the one the error texts show.
 */
#include "bridge/args.h"

#include <gtest/gtest.h>

#include "fake_host_port.h"

namespace bridge {
namespace {

// Leaves the runtime unset, so a test that asks for a channel has to set it on the result first.
Request json_request(nlohmann::json body) {
  Request request;
  request.body = std::move(body);
  request.webview_label = "main";
  return request;
}

// An underscore between letters is dropped and the next letter raised, so "a_b_c" becomes "aBC". A
// leading underscore stays, and a name already in camel case comes back unchanged.
TEST(Args, CamelCase) {
  EXPECT_EQ(camel_case("event_id"), "eventId");
  EXPECT_EQ(camel_case("eventId"), "eventId");
  EXPECT_EQ(camel_case("with"), "with");
  EXPECT_EQ(camel_case("a_b_c"), "aBC");
  EXPECT_EQ(camel_case("_private"), "_private");
}

TEST(Args, RequiredAndOptional) {
  const Request request =
      json_request({{"eventId", 7}, {"url", "https://x"}, {"with", nullptr}, {"flag", true}});
  const Args args(request, "unlisten");
  EXPECT_EQ(args.required<std::uint32_t>("event_id").value(), 7u);
  EXPECT_EQ(args.required<std::string>("url").value(), "https://x");
  // A key holding null and a key that is absent both read as an empty optional, without an error.
  EXPECT_EQ(args.optional<std::string>("with").value(), std::optional<std::string>());
  EXPECT_EQ(args.optional<std::string>("absent").value(), std::optional<std::string>());
  EXPECT_EQ(args.optional<bool>("flag").value(), std::optional<bool>(true));
  // Null is itself a JSON value, so a required raw JSON argument accepts it.
  EXPECT_EQ(args.required<nlohmann::json>("with").value(), nlohmann::json(nullptr));
}

TEST(Args, ErrorTexts) {
  // Both integers lie just outside the u32 range: -1 is below zero and 4294967296 is one more than
  // the largest value, 4294967295.
  const Request request = json_request({{"eventId", -1}, {"url", 5}, {"big", 4294967296ll}});
  const Args args(request, "unlisten");
  EXPECT_EQ(args.required<std::string>("event").error(),
            "invalid args `event` for command `unlisten`: command unlisten missing required key "
            "event");
  EXPECT_EQ(args.required<std::uint32_t>("event_id").error(),
            "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected "
            "u32");
  EXPECT_EQ(args.required<std::uint32_t>("big").error(),
            "invalid args `big` for command `unlisten`: invalid value: integer `4294967296`, "
            "expected u32");
  // Optional forgives a missing or null value, not one of the wrong type.
  EXPECT_EQ(args.optional<std::string>("url").error(),
            "invalid args `url` for command `unlisten`: invalid type: integer `5`, expected a "
            "string");
  EXPECT_EQ(args.required<std::vector<std::string>>("url").error(),
            "invalid args `url` for command `unlisten`: invalid type: integer `5`, expected a "
            "sequence");
}

// A JSON array has no keys, so a required argument is reported missing and an optional one is
// empty. A bytes body is an error for both.
TEST(Args, BodiesWithoutKeys) {
  const Request array_body = json_request(nlohmann::json::array({1}));
  EXPECT_EQ(Args(array_body, "open_url").required<std::string>("url").error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(Args(array_body, "open_url").optional<std::string>("url").value(),
            std::optional<std::string>());

  Request raw;
  raw.body = Bytes{1, 2, 3};
  const char* expected =
      "invalid args `url` for command `open_url`: command open_url expected a value for key url "
      "but the IPC call used a bytes payload";
  EXPECT_EQ(Args(raw, "open_url").required<std::string>("url").error(), expected);
  EXPECT_EQ(Args(raw, "open_url").optional<std::string>("url").error(), expected);
}

TEST(Args, ChannelReferences) {
  struct Case {
    nlohmann::json value;
    std::optional<std::uint32_t> id;
    const char* cause;
  };
  // The prefix, colon included, is checked before the number: "__CHANNEL__" without its colon is
  // an invalid string, while "__CHANNEL__:" is an invalid ID. One plus sign may precede the
  // digits, but there must be digits, nothing may follow them, and the value must fit 32 bits.
  const Case cases[] = {
      {"__CHANNEL__:5", 5u, ""},
      {"__CHANNEL__:+5", 5u, ""},
      {"__CHANNEL__:4294967295", 4294967295u, ""},
      {"__CHANNEL__:", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:-5", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:+", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:4294967296", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:5x", std::nullopt, "invalid channel ID"},
      {"__CHANNEL_:5", std::nullopt, "invalid channel string"},
      {"__CHANNEL__", std::nullopt, "invalid channel string"},
      {"channel", std::nullopt, "invalid channel string"},
      {5, std::nullopt, "invalid type: integer `5`, expected a string"},
  };
  // Declared outside the loop so that it outlives the channels made from it.
  testing::FakeRuntime rt;
  for (const auto& c : cases) {
    Request request = json_request({{"handler", c.value}});
    request.runtime = &rt.runtime;
    auto channel = Args(request, "new").channel("handler");
    if (c.id) {
      ASSERT_TRUE(channel) << c.value.dump() << ": " << channel.error();
      EXPECT_EQ(channel->id(), *c.id);
    } else {
      ASSERT_FALSE(channel) << c.value.dump();
      EXPECT_EQ(channel.error(),
                std::string("invalid args `handler` for command `new`: ") + c.cause);
    }
  }
}

}  // namespace
}  // namespace bridge
