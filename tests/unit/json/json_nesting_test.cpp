/*
 * Pins the depth at which json_nesting_error starts to object, and the line and column it reports,
 * on generated runs of brackets.
 */
#include "json/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace json_engine {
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
  for (int i = 0; i < 1000; ++i) siblings += nested(100) + ",";
  siblings += "0]";
  EXPECT_EQ(json_nesting_error(siblings), std::nullopt);
  EXPECT_EQ(json_nesting_error("[\"" + std::string(1000, '[') + "\\\"[[\"]"), std::nullopt);
  // Closing brackets with no opener must not wrap an unsigned depth round into an error.
  EXPECT_EQ(json_nesting_error(std::string(200, ']') + nested(128)), std::nullopt);
}

}  // namespace
}  // namespace json_engine
