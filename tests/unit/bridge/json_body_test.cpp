// The JSON engine as the request path uses it: bodies parsed where they lie, arguments decoded
// from either form, and deep texts refused by both transports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/args.h"
#include "bridge/message_transport.h"
#include "bridge/scheme_transport.h"
#include "json/json_document.h"

namespace bridge {
namespace {

using Json = nlohmann::json;
using json_engine::BodyBuffer;
using json_engine::JsonDocument;
using json_engine::JsonValue;

JsonDocument parsed(std::string_view text) {
  auto doc = JsonDocument::parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : JsonDocument();
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

const std::string kTooDeep = "syntax error while parsing value - nesting deeper than 128 levels";

// Both readings of a decoder (a document value and an nlohmann value) give the same result and
// the same error text.
TEST(JsonDocument, DecodersReadBothFormsAlike) {
  const std::string text =
      R"({"neg":-1,"big":4294967296,"max":18446744073709551615,"str":"x\"y","flt":1.5,)"
      R"("int":-7,"t":true,"nul":null,"list":["a",1],"strs":["a","b"],"map":{"k":1},)"
      R"("huge":123456789012345678901234567890,"small":200})";
  const JsonDocument doc = parsed(text);
  const Json value = Json::parse(text);
  auto same = [&](auto decode_json, auto decode_doc) {
    for (const auto& [key, item] : value.items()) {
      SCOPED_TRACE(key);
      const auto a = decode_json(item);
      const auto b = decode_doc(*doc.root().find(key));
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) {
        EXPECT_EQ(*a, *b);
      } else {
        EXPECT_EQ(a.error(), b.error());
      }
    }
  };
  auto both = [&]<class T>(std::type_identity<T>) {
    same([](const Json& j) { return Decode<T>::from(j); },
         [](const JsonValue& v) { return Decode<T>::from(v); });
  };
  both(std::type_identity<std::uint32_t>{});
  both(std::type_identity<std::uint64_t>{});
  both(std::type_identity<std::int8_t>{});
  both(std::type_identity<std::int64_t>{});
  both(std::type_identity<double>{});
  both(std::type_identity<float>{});
  both(std::type_identity<bool>{});
  both(std::type_identity<std::string>{});
  both(std::type_identity<std::optional<std::uint8_t>>{});
  both(std::type_identity<std::vector<std::string>>{});
  both(std::type_identity<Json>{});
}

// A large string argument is read where the transport put it: no copy between the body and
// the command.
TEST(JsonDocument, SchemeBodyArgumentIsAView) {
  const std::string text = R"({"path":"/)" + std::string(1 << 20, 'a') + R"("})";
  BodyBuffer body(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const auto* begin = reinterpret_cast<const char*>(body.data());
  auto request = parse_scheme_request("/plugin:path|is_absolute",
                                      Headers{{"Content-Type", "application/json"},
                                              {"Shell-Invoke-Key", "k"},
                                              {"Origin", "http://localhost:3000"},
                                              {"Shell-Callback", "1"},
                                              {"Shell-Error", "2"}},
                                      std::move(body));
  ASSERT_TRUE(request.has_value()) << request.error();
  const auto path = Args(*request, "is_absolute").required<std::string_view>("path");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->data(), begin + 9);
  EXPECT_EQ(path->size(), (1u << 20) + 1);
}

// A body or message a million deep is refused at once on both transports, before anything
// walks it.
TEST(JsonNesting, BothTransportsRefuseADeepText) {
  const std::string deep = nested(1'000'000);
  Headers headers{{"Content-Type", "application/json"},
                  {"Shell-Invoke-Key", "key"},
                  {"Origin", "http://localhost:3000"},
                  {"Shell-Callback", "1"},
                  {"Shell-Error", "2"}};
  const std::string body = "{\"payload\":" + deep + "}";
  auto request =
      parse_scheme_request("/plugin%3Aevent%7Cemit", headers, Bytes(body.begin(), body.end()));
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), "parse error at line 1, column 139: " + kTooDeep);

  auto message = parse_invoke_message(R"({"cmd":"plugin:event|emit","callback":1,"error":2,)"
                                      R"("options":{},"__SHELL_INVOKE_KEY__":"k","payload":)" +
                                      deep + "}");
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error(), "parse error at line 1, column 228: " + kTooDeep);
}

}  // namespace
}  // namespace bridge
