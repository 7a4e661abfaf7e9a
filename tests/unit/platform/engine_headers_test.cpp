#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ipc_transport.h"

namespace {

// The one-pass read must give exactly what a lookup of each name gives, including for doubled
// headers, names in other cases, common (Origin, Content-Type) and uncommon (Shell-*) names.
TEST(FindHeadersOnce, AgreesWithLookupOfEachName) {
  using Sent = std::vector<std::pair<const char*, const char*>>;
  const std::vector<Sent> cases{
      {},
      {{"Content-Type", "application/json"},
       {"Shell-Invoke-Key", "k"},
       {"Origin", "http://localhost:3000"},
       {"Shell-Callback", "1"},
       {"Shell-Error", "2"},
       {"Accept", "*/*"}},
      // Doubled, in differing case, the later copy after unrelated headers.
      {{"origin", "http://a"},
       {"Shell-Callback", "1"},
       {"User-Agent", "x"},
       {"ORIGIN", "http://b"},
       {"shell-callback", "7"},
       {"content-type", "text/plain"},
       {"Content-Type", "application/json"}},
      // Names that share a prefix or a length with the ones asked for, and empty values.
      {{"Shell-Callbacks", "9"},
       {"Shell-Erro", "9"},
       {"Shell-Error-X", "9"},
       {"Shell-Error", ""},
       {"Origin2", "http://c"}},
  };
  constexpr std::array<std::string_view, 6> kNames = {
      "Content-Type", "Shell-Invoke-Key", "Origin", "Shell-Callback", "shell-error", "Missing"};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
    for (const auto& [name, value] : cases[c]) soup_message_headers_append(headers, name, value);
    std::array<const char*, kNames.size()> values;
    values.fill("stale");
    platform::find_headers_once(headers, kNames, values);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const char* expected = soup_message_headers_get_one(headers, std::string(kNames[i]).c_str());
      if (expected == nullptr) {
        EXPECT_EQ(values[i], nullptr) << "case " << c << ", " << kNames[i];
      } else {
        ASSERT_NE(values[i], nullptr) << "case " << c << ", " << kNames[i];
        EXPECT_STREQ(values[i], expected) << "case " << c << ", " << kNames[i];
      }
    }
    soup_message_headers_unref(headers);
  }
}

}  // namespace
