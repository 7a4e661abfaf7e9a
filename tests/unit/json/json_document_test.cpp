#include "json/json_document.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace json_engine {
namespace {

using Json = nlohmann::json;

JsonDocument parsed(std::string_view text) {
  auto doc = JsonDocument::parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : JsonDocument();
}

// Lookups and walks on the document itself, not through a conversion: the last of repeated
// keys, members in text order with repeats, items in order, kinds and type names.
TEST(JsonDocument, LookupsAndWalks) {
  const JsonDocument doc =
      parsed(R"({"a":1,"b":{"c":[true,null,"x",-2,2.5]},"a":[7],"k\u0041":"esc","":0,"a":"last"})");
  const JsonValue root = doc.root();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.size(), 6u);
  EXPECT_EQ(root.find("a")->string(), "last");
  EXPECT_EQ(root.find("kA")->string(), "esc");
  EXPECT_EQ(root.find("")->unsigned_integer(), 0u);
  EXPECT_FALSE(root.find("c").has_value());                        // only at the top level
  EXPECT_FALSE(root.find("b")->find("c")->find("x").has_value());  // not an object

  std::vector<std::string> keys;
  root.for_each_member([&](const JsonMember& m) { keys.emplace_back(m.key); });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "kA", "", "a"}));

  const JsonValue list = *root.find("b")->find("c");
  std::vector<std::string> kinds;
  for (const JsonValue item : list.items()) kinds.emplace_back(item.type_name());
  EXPECT_EQ(kinds, (std::vector<std::string>{"boolean", "null", "string", "number", "number"}));
  EXPECT_EQ(list.size(), 5u);
  auto it = list.items().begin();
  EXPECT_TRUE((*it).boolean());
  ++it;
  ++it;
  ++it;
  EXPECT_EQ((*it).kind(), JsonKind::integer);
  EXPECT_EQ((*it).integer(), -2);
  ++it;
  EXPECT_EQ((*it).floating(), 2.5);

  EXPECT_TRUE(JsonDocument().root().is_object());
  EXPECT_EQ(JsonDocument().root().size(), 0u);
  const JsonDocument empty = parsed("[]");
  EXPECT_TRUE(empty.root().items().begin() == empty.root().items().end());
}

// A string without escapes is a view into the body the transport read; one with escapes is
// unescaped into the document. Copies and moves keep every string readable.
TEST(JsonDocument, StringsLieInTheBody) {
  const std::string text =
      R"({"plain":"/some/path","escaped":"a\nb","long":")" + std::string(300, 'p') + R"("})";
  BodyBuffer body(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const char* begin = reinterpret_cast<const char*>(body.data());
  const char* end = begin + body.size();
  auto doc = JsonDocument::parse(std::move(body));
  ASSERT_TRUE(doc.has_value());
  auto inside = [&](std::string_view s) { return s.data() >= begin && s.data() + s.size() <= end; };
  const std::string_view plain = doc->root().find("plain")->string();
  EXPECT_EQ(plain, "/some/path");
  EXPECT_TRUE(inside(plain));
  EXPECT_TRUE(inside(doc->root().find("long")->string()));
  EXPECT_EQ(doc->root().find("escaped")->string(), "a\nb");
  EXPECT_FALSE(inside(doc->root().find("escaped")->string()));

  JsonDocument copy = *doc;
  doc = JsonDocument::parse("[0]");  // the original's buffers are gone
  EXPECT_EQ(copy.root().find("plain")->string(), "/some/path");
  EXPECT_EQ(copy.root().find("escaped")->string(), "a\nb");
  const JsonDocument moved = std::move(copy);
  EXPECT_EQ(moved.root().find("long")->string(), std::string(300, 'p'));
}

// Doubles read with the document's own arithmetic (few digits, small powers of ten) or by
// from_chars are nlohmann's to the bit, across precisions and exponents.
TEST(JsonDocument, DoublesToTheBit) {
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::string text = "[";
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double mantissa = static_cast<double>(seed >> 11) / 9007199254740992.0;
    const int exponent = static_cast<int>((seed >> 3) % 61) - 30;
    const int digits = 1 + static_cast<int>((seed >> 20) % 19);
    char number[64];
    std::snprintf(number, sizeof number, (i % 3 == 0) ? "%.*e" : "%.*f", digits,
                  (i % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    if (i) text += ',';
    text += number;
  }
  text += ",0.1,0.30000000000000004,1e22,1e23,9007199254740993.0,123456789012345.6]";
  const Json expected = Json::parse(text);
  const JsonDocument doc = parsed(text);
  std::size_t i = 0;
  for (const JsonValue item : doc.root().items()) {
    const double want = expected[i].get<double>();
    ASSERT_EQ(item.kind(), JsonKind::floating) << expected[i].dump();
    ASSERT_EQ(std::bit_cast<std::uint64_t>(item.floating()), std::bit_cast<std::uint64_t>(want))
        << "item " << i << ": " << expected[i].dump();
    ++i;
  }
  EXPECT_EQ(i, expected.size());
}

}  // namespace
}  // namespace json_engine
