/*
 * Runs the image and resources command groups and compares each reply in the form a page would
 * read it. Both groups of a fixture share one fake resource scope, so an id made by `new` can be
 * read through `size` and `rgba` and then dropped by `close`. The image value and icon tests at
 * the end go round the commands and call the decoder, the resolver and the conversion directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/group.h"
#include "bridge/reply_sink.h"
#include "commands/image.h"
#include "commands/image_group.h"
#include "commands/resources_group.h"
#include "fake_resource_port.h"
#include "run_command.h"

namespace {

using nlohmann::json;

// A call from the web view and window labelled "main"; the reply as the page would read it:
// {"ok": value}, {"bytes": [...]} or {"error": text}.
json call(const bridge::Group& group, std::string_view command, bridge::Body body) {
  const bridge::Command* found = group.find(command);
  // An unknown command gives a reply shaped like none of the expected ones, so a misspelt name
  // fails the comparison instead of dereferencing null.
  if (found == nullptr) return {{"unknown", command}};
  return commands::testing::page_view(commands::testing::run_command(
      *found, commands::testing::request_for(group, command, std::move(body))));
}

json error(const std::string& text) { return {{"error", text}}; }

// The scope is declared first because both groups are built from it: members are initialised in
// declaration order and destroyed in reverse, so it outlives them.
struct Groups {
  commands::testing::FakeResourcePort scope;
  bridge::GroupPtr image = commands::make_image_group(scope);
  bridge::GroupPtr resources = commands::make_resources_group(scope);

  commands::ResourceId new_image(json rgba, std::uint32_t width, std::uint32_t height) {
    json reply = call(*image, "new", json{{"rgba", rgba}, {"width", width}, {"height", height}});
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a failure the caller goes on with id 0.
    EXPECT_TRUE(reply.contains("ok")) << reply;
    return reply.value("ok", json(0)).get<commands::ResourceId>();
  }
};

// A resource that is no image and reports the menu kind. It gives image lookups something to
// refuse and `close` something other than an image to drop.
class Marker final : public commands::Resource {
 public:
  commands::ResourceKind kind() const noexcept override { return commands::ResourceKind::menu; }
};

TEST(ImageGroup, NewThenSizeAndRgbaGiveTheImageBack) {
  Groups g;
  const json pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
  const commands::ResourceId a = g.new_image(pixels, 2, 2);
  EXPECT_EQ(call(*g.image, "size", json{{"rid", a}}),
            json({{"ok", {{"width", 2}, {"height", 2}}}}));
  // The bytes go back raw, not as JSON.
  EXPECT_EQ(call(*g.image, "rgba", json{{"rid", a}}), json({{"bytes", pixels}}));

  // The byte count is not held to the dimensions here; a second image gets another id.
  const commands::ResourceId b = g.new_image({1, 2, 3}, 1, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(call(*g.image, "rgba", json{{"rid", b}}), json({{"bytes", {1, 2, 3}}}));
  // Both images sit in the one table kept for the calling web view's label, which the fake made on
  // first use.
  EXPECT_EQ(g.scope.web_views.at("main")->size(), 2u);
}

TEST(ImageGroup, LookupsSearchOnlyTheWebViewsTableForAnImage) {
  Groups g;
  // One id names a resource of the wrong kind in the right table, the other a real image in the
  // wrong table. Both must fail with the same text as an id that does not exist.
  auto menu = g.scope.web_view_table("main")->add(std::make_shared<Marker>());
  auto in_window = g.scope.window_table("main")->add(
      std::make_shared<commands::Image>(bridge::Bytes{1, 2, 3, 4}, 1, 1));
  ASSERT_TRUE(menu && in_window);
  for (commands::ResourceId id : {*menu, *in_window}) {
    const std::string invalid = "The resource id " + std::to_string(id) + " is invalid.";
    EXPECT_EQ(call(*g.image, "size", json{{"rid", id}}), error(invalid));
    EXPECT_EQ(call(*g.image, "rgba", json{{"rid", id}}), error(invalid));
  }
}

TEST(ImageGroup, DecodingErrorsAndTheUnsupportedReaders) {
  Groups g;
  // The first five cases fail while the arguments are read, so their texts name the argument and
  // the command. The `from_bytes` and `from_path` cases give a fixed text whether the body is an
  // object, raw bytes or null.
  const std::vector<std::tuple<std::string, bridge::Body, std::string>> cases = {
      {"new", json{{"rgba", {1, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {"new", json{{"rgba", {1}}, {"height", 1}},
       "invalid args `width` for command `new`: command new missing required key width"},
      {"new", json{{"rgba", {1}}, {"width", 1}, {"height", -1}},
       "invalid args `height` for command `new`: invalid value: integer `-1`, expected u32"},
      {"size", json{{"rid", "1"}},
       "invalid args `rid` for command `size`: invalid type: string \"1\", expected u32"},
      {"rgba", json::object(),
       "invalid args `rid` for command `rgba`: command rgba missing required key rid"},
      // Whatever they are given.
      {"from_bytes", json{{"bytes", {1, 2}}},
       "reading images from encoded bytes is not supported by this program"},
      {"from_bytes", bridge::Bytes{1, 2},
       "reading images from encoded bytes is not supported by this program"},
      {"from_path", json{{"path", "/x.png"}},
       "reading images from files is not supported by this program"},
      {"from_path", json(nullptr), "reading images from files is not supported by this program"},
  };
  for (const auto& [command, body, text] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(*g.image, command, body), error(text));
  }
  // Asking through web_view_table makes the table if no command has done so yet, where
  // `web_views.at` would throw.
  EXPECT_EQ(g.scope.web_view_table("main")->size(), 0u) << "a failed new adds nothing";
}

TEST(ResourcesGroup, CloseSucceedsOnceThenNamesTheId) {
  Groups g;
  const commands::ResourceId a = g.new_image({1, 2, 3, 4}, 1, 1);
  EXPECT_EQ(call(*g.resources, "close", json{{"rid", a}}), json({{"ok", nullptr}}));
  const std::string invalid = "The resource id " + std::to_string(a) + " is invalid.";
  // The closed id is refused by both groups, because they look it up in the same table.
  EXPECT_EQ(call(*g.resources, "close", json{{"rid", a}}), error(invalid));
  EXPECT_EQ(call(*g.image, "size", json{{"rid", a}}), error(invalid));
  // The window's and the application's tables are searched too.
  auto in_app = g.scope.app->add(std::make_shared<Marker>());
  ASSERT_TRUE(in_app);
  // The web view's table is empty by now, so the id has to be found in the application's. The
  // resource is a Marker, so `close` does not insist on an image.
  EXPECT_EQ(call(*g.resources, "close", json{{"rid", *in_app}}), json({{"ok", nullptr}}));
  // A negative id is refused while the argument is decoded, before a table is searched, hence the
  // u32 text rather than the invalid id one.
  EXPECT_EQ(call(*g.resources, "close", json{{"rid", -1}}),
            error("invalid args `rid` for command `close`: invalid value: integer `-1`, "
                  "expected u32"));
}

// The image value forms, tried in order against the calling web view's table.
TEST(ImageValue, FormsInOrder) {
  // The table takes its ids from the function it is given, so the image added next gets 77. The
  // cases can then name an id that exists, 77, and one that does not, 78.
  commands::ResourceTable table([] { return std::optional<std::uint32_t>(77); });
  ASSERT_TRUE(table.add(std::make_shared<commands::Image>(bridge::Bytes{9, 9, 9, 9}, 1, 1)));
  struct Case {
    json value;
    std::string outcome;  // "WxH:bytes" of the image, or the error text
  };
  const std::string no_form = "data did not match any form of an image value";
  // An image given inline is not checked against its dimensions: 3 bytes for 1x1 come out as
  // "1x1:3". The array [1, 300] fits no form because 300 is no byte, and -1 and 1.5 cannot be ids.
  const std::vector<Case> cases = {
      {"/icons/a.png", "expected RGBA image data, found a file path"},
      {"", "expected RGBA image data, found a file path"},
      {json::array({137, 80, 78, 71}), "expected RGBA image data, found raw bytes"},
      {json::array(), "expected RGBA image data, found raw bytes"},
      {77, "1x1:4"},
      {78, "The resource id 78 is invalid."},
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}, "1x1:3"},
      {{{"rgba", json::array()}, {"width", 0}, {"height", 0}, {"extra", true}}, "0x0:0"},
      // Fitting none of the forms is a decoding error.
      {json::array({1, 300}), no_form},
      {-1, no_form},
      {1.5, no_form},
      {nullptr, no_form},
      {true, no_form},
      {{{"rgba", {1}}, {"width", 1}}, no_form},
      {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}}, no_form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    std::string outcome;
    // Either stage may refuse the value: decoding picks the form, then resolving turns it into an
    // image. The outcome holds the image's summary or the error of the stage that stopped.
    auto decoded = bridge::Decode<commands::ImageValue>::from(c.value);
    if (!decoded) {
      outcome = decoded.error();
    } else if (auto image = commands::resolve_image(*decoded, table)) {
      outcome = std::to_string((*image)->width()) + "x" + std::to_string((*image)->height()) + ":" +
                std::to_string((*image)->rgba().size());
    } else {
      outcome = image.error();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(ImageValue, IconConversionChecksTheSize) {
  struct Case {
    bridge::Bytes rgba;
    std::uint32_t width, height;
    std::string error;  // empty: converted
  };
  // The byte count has to match exactly: 1x2 needs 1 * 2 * 4 = 8, so 12 is refused just as 3 is
  // for 1x1. In the last case the pixel count, 1.6e19, still fits in 64 bits but four times that
  // does not, so the size must be refused before the product is relied on.
  const std::vector<Case> cases = {
      {bridge::Bytes(8, 1), 2, 1, ""},
      {bridge::Bytes(3, 1), 1, 1,
       "an icon of 1x1 pixels needs 4 bytes of RGBA data, the image has 3"},
      {bridge::Bytes(12, 1), 1, 2,
       "an icon of 1x2 pixels needs 8 bytes of RGBA data, the image has 12"},
      {{}, 0, 0, "an image of 0x0 pixels cannot be an icon"},
      {{}, 0, 5, "an image of 0x5 pixels cannot be an icon"},
      {{},
       4000000000u,
       4000000000u,
       "an image of 4000000000x4000000000 pixels is too large for an icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto icon = commands::icon_pixels(commands::Image(c.rgba, c.width, c.height));
    if (c.error.empty()) {
      ASSERT_TRUE(icon.has_value()) << icon.error();
      EXPECT_EQ(icon->rgba, c.rgba);
      // The stride is the length of one row in bytes: 2 pixels across give 8.
      EXPECT_EQ(icon->stride, c.width * 4);
    } else {
      ASSERT_FALSE(icon.has_value());
      EXPECT_EQ(icon.error(), c.error);
    }
  }
}

}  // namespace
