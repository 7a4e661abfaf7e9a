/*
 * Pins the nesting limit of 128 levels: first on json_nesting_error alone, with the exact line and
 * column it reports, then through the parsers of both transports, which must return that same
 * error for a body or message that is far too deep.
 */
#include "bridge/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/message_transport.h"
#include "bridge/scheme_transport.h"

namespace bridge {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

const std::string kTooDeep = "syntax error while parsing value - nesting deeper than 128 levels";

TEST(JsonNesting, TheLimitAndWhereATextPassesIt) {
  EXPECT_EQ(json_nesting_error(nested(128)), std::nullopt);
  EXPECT_EQ(json_nesting_error(nested(129)), "parse error at line 1, column 129: " + kTooDeep);
  EXPECT_EQ(json_nesting_error("{\"a\":\n" + nested(128)),
            "parse error at line 2, column 128: " + kTooDeep);
  // Siblings do not add up; brackets inside strings, escaped quotes included, do not count.
  std::string siblings = "[";
  // Each sibling reaches level 101 and closes again before the next.
  for (int i = 0; i < 1000; ++i) siblings += nested(100) + ",";
  siblings += "0]";
  EXPECT_EQ(json_nesting_error(siblings), std::nullopt);
  EXPECT_EQ(json_nesting_error("[\"" + std::string(1000, '[') + "\\\"[[\"]"), std::nullopt);
  // Unmatched closing brackets must not wrap the count below zero, which would refuse these 128
  // levels.
  EXPECT_EQ(json_nesting_error(std::string(200, ']') + nested(128)), std::nullopt);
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
  // The prefix takes 11 columns and its brace one level, so the 128th bracket, at 11 + 128 = 139,
  // is one too many.
  EXPECT_EQ(request.error(), "parse error at line 1, column 139: " + kTooDeep);

  auto message = parse_invoke_message(R"({"cmd":"plugin:event|emit","callback":1,"error":2,)"
                                      R"("options":{},"__SHELL_INVOKE_KEY__":"k","payload":)" +
                                      deep + "}");
  ASSERT_FALSE(message);
  // Here the prefix is 100 columns long, and the options object closes again without adding a
  // level.
  EXPECT_EQ(message.error(), "parse error at line 1, column 228: " + kTooDeep);
}

}  // namespace
}  // namespace bridge
