// Every input of the web-platform-tests URL data through the one-pass fast path and through
// the full state machine alone. The two must agree on each input, against the entry's base
// and against none: both fail alike, or both give the same URL. Component values are
// compared, and both URLs must validate, which makes their component offsets the ones the
// components determine: equal values then mean equal offsets.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "url/parser_testing.h"
#include "url/url.h"

namespace {

using ParseResult = std::expected<url::Url, url::ParseError>;

struct Entry {
  std::size_t index;
  std::string input;
  std::optional<std::string> base;
};

std::vector<Entry> load_entries() {
  std::ifstream file(std::string(LUMORA_WPT_DIR) + "/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  const auto data = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  std::vector<Entry> entries;
  if (!data.is_array()) return entries;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Plain strings are section comments.
    if (!data[i].is_object()) continue;
    Entry e{i, data[i].at("input").get<std::string>(), std::nullopt};
    if (data[i].contains("base") && data[i]["base"].is_string())
      e.base = data[i]["base"].get<std::string>();
    entries.push_back(std::move(e));
  }
  return entries;
}

void expect_valid(const url::Url& u, const char* which) {
  if (const auto v = u.validate(); !v)
    ADD_FAILURE() << which << " URL " << u.href() << " is not valid: " << v.error();
}

void expect_same_url(const url::Url& a, const url::Url& b) {
  EXPECT_EQ(a.href(), b.href());
  EXPECT_EQ(a.scheme(), b.scheme());
  EXPECT_EQ(a.username(), b.username());
  EXPECT_EQ(a.password(), b.password());
  EXPECT_EQ(a.host_kind(), b.host_kind());
  EXPECT_EQ(a.host_serialized(), b.host_serialized());
  EXPECT_EQ(a.port_number(), b.port_number());
  EXPECT_EQ(a.path_view(), b.path_view());
  EXPECT_EQ(a.query(), b.query());
  EXPECT_EQ(a.fragment(), b.fragment());
  EXPECT_EQ(a.is_special(), b.is_special());
  EXPECT_EQ(a.has_opaque_path(), b.has_opaque_path());
}

// Both fail with the same error, or both succeed with the same, valid URL.
void expect_same_outcome(const ParseResult& parsed, const ParseResult& full) {
  ASSERT_EQ(parsed.has_value(), full.has_value())
      << (parsed ? "url::parse gave " + parsed->href()
                 : "the state machine alone gave " + full->href());
  if (!parsed) {
    EXPECT_EQ(url::error_name(parsed.error()), url::error_name(full.error()));
    return;
  }
  expect_valid(*parsed, "url::parse's");
  expect_valid(*full, "the state machine's");
  expect_same_url(*parsed, *full);
}

// The state machine's URL is compared with what url::parse gives, and with the fast path's
// own URL where the fast path takes the input. Each parse reads the base its own path made,
// as a caller's base would be. Returns whether the fast path took the input.
bool check(const std::string& input, const url::Url* parsed_base, const url::Url* full_base) {
  SCOPED_TRACE("input: \"" + input + "\"");
  const ParseResult parsed = url::parse(input, parsed_base);
  const ParseResult full = url::testing::parse_with_state_machine(input, full_base);
  expect_same_outcome(parsed, full);
  const auto fast = url::testing::parse_with_fast_path(input, parsed_base);
  if (!fast) return false;
  // The fast path takes only what succeeds, and then it is what url::parse returns.
  EXPECT_TRUE(full.has_value()) << "the fast path took what the state machine rejects";
  EXPECT_TRUE(parsed.has_value() && *parsed == *fast);
  if (full) {
    expect_valid(*fast, "the fast path's");
    expect_same_url(*fast, *full);
  }
  return true;
}

TEST(FastPathConformance, EveryWptInputMatchesTheStateMachine) {
  const std::vector<Entry> entries = load_entries();
  ASSERT_GT(entries.size(), 800u);
  std::size_t runs = 0;
  std::size_t taken = 0;
  auto run = [&](const std::string& input, const url::Url* parsed_base, const url::Url* full_base) {
    ++runs;
    taken += check(input, parsed_base, full_base) ? 1 : 0;
  };
  std::set<std::string> bases_seen;
  for (const Entry& e : entries) {
    SCOPED_TRACE("entry " + std::to_string(e.index));
    run(e.input, nullptr, nullptr);
    if (!e.base) continue;
    SCOPED_TRACE("base: \"" + *e.base + "\"");
    // Each base is an input in its own right too.
    if (bases_seen.insert(*e.base).second) run(*e.base, nullptr, nullptr);
    const ParseResult parsed_base = url::parse(*e.base);
    const ParseResult full_base = url::testing::parse_with_state_machine(*e.base);
    if (parsed_base && full_base) run(e.input, &*parsed_base, &*full_base);
  }
  // Most of the data is there to exercise the state machine, but a fast path that took
  // none of it would leave this test comparing the state machine with itself.
  EXPECT_GT(taken, runs / 10) << taken << " of " << runs << " parses took the fast path";
}

}  // namespace
