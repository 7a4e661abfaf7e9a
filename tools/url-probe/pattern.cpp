// url-probe pattern: compiles a pattern text with the access check's rules and tests URLs
// read from standard input against it.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "probe.h"
#include "url/pattern/url_pattern.h"
#include "url/url.h"

namespace probe {
// Returns 2 for wrong usage, 1 when the pattern does not compile and 0 otherwise, whether or not
// the URLs matched.
int pattern_main(int argc, char** argv) {
  bool components = false;
  if (argc >= 1 && std::strcmp(argv[0], "--components") == 0) {
    components = true;
    // Dropping the flag makes argv[0] the pattern text in both forms, so one count check serves
    // them both.
    --argc;
    ++argv;
  }
  if (argc != 1) {
    std::fputs("usage: url-probe pattern [--components] TEXT\n", stderr);
    return 2;
  }
  auto pattern = url::pattern::compile_access_pattern(argv[0]);
  if (!pattern) {
    // The compile error goes to standard output as a JSON object, where a reader expects the
    // results.
    std::cout << nlohmann::json{{"error", pattern.error()}}.dump(
                     -1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
    return 1;
  }
  if (components) {
    static constexpr const char* kNames[] = {"protocol", "username", "password", "hostname",
                                             "port",     "pathname", "search",   "hash"};
    // The ordered variant keeps the insertion order, protocol first and hash last; plain json
    // would sort the keys.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < url::pattern::kComponentCount; ++i) {
      out[kNames[i]] = std::string(pattern->pattern(static_cast<url::pattern::Component>(i)));
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto parsed = url::parse(line);
    // A line that is not a URL prints false instead of being dropped, so output line n answers
    // input line n.
    std::cout << (parsed && pattern->matches(*parsed) ? "true" : "false") << '\n';
  }
  return 0;
}
}  // namespace probe
