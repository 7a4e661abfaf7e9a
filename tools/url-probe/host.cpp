#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/site_address.h"
#include "probe.h"

namespace probe {

// Prints the home host the shell would derive from INPUT as its site address: a JSON
// string, or null when the address has no host. An address that does not parse prints
// {"failure":"<name>"} and exits 1, as start-up would refuse it.
int host_main(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: url-probe host INPUT\n", stderr);
    return 2;
  }
  auto home = app::parse_home_url(argv[0]);
  if (!home) {
    std::printf("%s\n", nlohmann::json{{"failure", home.error()}}.dump().c_str());
    return 1;
  }
  const auto host = app::home_host_of(*home);
  const nlohmann::json out = host ? nlohmann::json(*host) : nlohmann::json(nullptr);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
