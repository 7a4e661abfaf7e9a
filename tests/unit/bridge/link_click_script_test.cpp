#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "acl/catalogue.h"
#include "bridge/page_scripts.h"

namespace bridge {
namespace {

// The link-click script keeps its own copy of the external schemes, as a list of URL
// protocols; it must name exactly the schemes the policy and the opener scope use.
TEST(LinkClickScript, OpensExactlyTheExternalSchemes) {
  const auto scripts = embedded_scripts();
  const auto link_click = std::ranges::find(scripts, "06_link_click.js", &EmbeddedScript::name);
  ASSERT_NE(link_click, scripts.end());
  const std::string_view text = link_click->text;
  const std::size_t list_end = text.find("].includes(url.protocol)");
  ASSERT_NE(list_end, std::string_view::npos) << "the protocol list test is no longer there";
  const std::size_t list_begin = text.rfind('[', list_end);
  ASSERT_NE(list_begin, std::string_view::npos);
  std::string_view list = text.substr(list_begin + 1, list_end - list_begin - 1);

  std::multiset<std::string> in_script;
  for (std::size_t open = list.find('\''); open != std::string_view::npos; open = list.find('\'')) {
    const std::size_t close = list.find('\'', open + 1);
    ASSERT_NE(close, std::string_view::npos) << list;
    in_script.emplace(list.substr(open + 1, close - open - 1));
    list.remove_prefix(close + 1);
  }
  std::multiset<std::string> expected;
  for (std::string_view scheme : acl::kExternalSchemes) expected.insert(std::string(scheme) + ":");
  EXPECT_EQ(in_script, expected);
}

}  // namespace
}  // namespace bridge
