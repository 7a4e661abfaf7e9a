// Every entry of the web-platform-tests URL parser data, checked component by component.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct WptCase {
  std::size_t index;
  nlohmann::json entry;
};

std::vector<WptCase> load_cases() {
  std::ifstream file(std::string(LUMORA_WPT_DIR) + "/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  const auto data = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  std::vector<WptCase> cases;
  if (!data.is_array()) return cases;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Plain strings are section comments.
    if (data[i].is_object()) cases.push_back({i, data[i]});
  }
  return cases;
}

const std::vector<WptCase>& cases() {
  static const std::vector<WptCase> all = load_cases();
  return all;
}

TEST(UrlConformance, DataIsPresent) { EXPECT_GT(cases().size(), 800u); }

class UrlTestData : public ::testing::TestWithParam<WptCase> {};

TEST_P(UrlTestData, ParsesAsExpected) {
  const auto& entry = GetParam().entry;
  const std::string input = entry.at("input").get<std::string>();
  SCOPED_TRACE("input: " + input);

  std::expected<url::Url, url::ParseError> result = std::unexpected(url::ParseError::Overflow);
  if (entry.contains("base") && entry["base"].is_string()) {
    const auto base = url::parse(entry["base"].get<std::string>());
    SCOPED_TRACE("base: " + entry["base"].get<std::string>());
    if (!base) {
      // A base that fails to parse fails the whole entry.
      EXPECT_TRUE(entry.value("failure", false))
          << "base failed: " << url::error_name(base.error());
      return;
    }
    result = url::parse(input, &*base);
  } else {
    result = url::parse(input);
  }

  if (entry.value("failure", false)) {
    EXPECT_FALSE(result.has_value()) << "parsed as " << (result ? result->href() : "");
    return;
  }
  ASSERT_TRUE(result.has_value()) << "failed with " << url::error_name(result.error());
  const url::Url& u = *result;
  if (const auto valid = u.validate(); !valid) ADD_FAILURE() << "not valid: " << valid.error();
  EXPECT_EQ(u.href(), entry.at("href").get<std::string>());
  EXPECT_EQ(u.protocol(), entry.at("protocol").get<std::string>());
  EXPECT_EQ(u.username(), entry.at("username").get<std::string>());
  EXPECT_EQ(u.password(), entry.at("password").get<std::string>());
  EXPECT_EQ(u.host(), entry.at("host").get<std::string>());
  EXPECT_EQ(u.hostname(), entry.at("hostname").get<std::string>());
  EXPECT_EQ(u.port(), entry.at("port").get<std::string>());
  EXPECT_EQ(u.pathname(), entry.at("pathname").get<std::string>());
  EXPECT_EQ(u.search(), entry.at("search").get<std::string>());
  EXPECT_EQ(u.hash(), entry.at("hash").get<std::string>());
  if (entry.contains("origin")) {
    EXPECT_EQ(u.origin(), entry["origin"].get<std::string>());
  }
  // The serialisation must parse back to itself.
  const auto reparsed = url::parse(u.href());
  ASSERT_TRUE(reparsed.has_value());
  EXPECT_EQ(reparsed->href(), u.href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<WptCase>& info) {
                           return "entry" + std::to_string(info.param.index);
                         });

}  // namespace
