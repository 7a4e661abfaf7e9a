/*
 * Checks the scripts put into a page: first their names and order as embedded, then the texts
 * after the launch's values have been filled in. The filled list has the same order as the
 * embedded one, so the tests pick a script by its index, for example 2 for the invoke script.
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

// The search resumes one character after the last match, so overlapping matches count too.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(PageScripts, NineScriptsInRunOrder) {
  std::vector<std::string_view> names;
  for (const auto& s : embedded_scripts()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"01_ipc_shim.js", "02_bootstrap.js",
                                                  "03_invoke.js", "04_metadata.js", "05_core.js",
                                                  "06_link_click.js", "07_path_values.js",
                                                  "08_event_hooks.js", "09_drag_region.js"}));
}

TEST(PageScripts, ValuesAreWrittenInAsLiterals) {
  // The key mixes both kinds of quote with angle brackets. Only the double quote needs a backslash
  // in the expected literal, since the value is written between double quotes.
  const std::string key = "k3y'\"<>0123456789abc";
  const auto scripts =
      page_scripts({.window_label = "main",
                    .webview_label = "we\"b",
                    .invoke_key = key,
                    .untrusted_invoke_key = "untrusted-key-000000",
                    .trusted_origins = R"(["https://a.example","http://localhost:3000"])"});
  ASSERT_EQ(scripts.size(), 9u);
  for (const auto& s : scripts)
    EXPECT_EQ(s.find("__TEMPLATE_"), std::string::npos) << s.substr(0, 60);

  // The key appears once, as a string literal bound in the invoke script's closure.
  const std::string key_literal = R"("k3y'\"<>0123456789abc")";
  // The key must not leak into another script, so a count of 0 matters at the other indexes as
  // much as the single match at index 2.
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(count(scripts[i], key_literal), i == 2 ? 1u : 0u) << i;
  }
  // Only a document of a listed origin binds the launch's key; any other binds the other one.
  EXPECT_NE(scripts[2].find(R"(const invokeKey = ["https://a.example","http://localhost:3000"])"
                            ".includes(self.origin)\n    ? " +
                            key_literal + "\n    : \"untrusted-key-000000\";"),
            std::string::npos)
      << scripts[2];

  EXPECT_NE(scripts[3].find(R"(currentWindow: { label: "main" })"), std::string::npos);
  // The label we"b shows that labels are escaped as string literals too.
  EXPECT_NE(scripts[3].find(R"(currentWebview: { label: "we\"b" })"), std::string::npos);
  EXPECT_NE(scripts[4].find(R"(deepFreeze({"pattern":"brownfield"}))"), std::string::npos);
  EXPECT_NE(scripts[6].find(R"(sep: "/", delimiter: ":")"), std::string::npos);
  EXPECT_NE(scripts[8].find(R"(const osName = "linux";)"), std::string::npos);
}

TEST(PageScripts, PropertiesAreDefinedByValueOnly) {
  // A definition that gives only a value is read-only, not enumerable, not configurable.
  for (const auto& s :
       page_scripts({.window_label = "main", .webview_label = "main", .invoke_key = "k"})) {
    EXPECT_EQ(s.find("writable"), std::string::npos);
    EXPECT_EQ(s.find("enumerable"), std::string::npos);
    EXPECT_EQ(s.find("configurable"), std::string::npos);
    // A plain assignment would create a property that pages can overwrite, and the word searches
    // above would not notice it.
    EXPECT_EQ(s.find("window.__SHELL_INTERNALS__."
                     "invoke ="),
              std::string::npos);
  }
}

}  // namespace
}  // namespace bridge
