#include <cstdio>

#include "probe.h"

namespace probe {
int parse_main(int, char**) {
  std::fputs("url-probe: 'parse' is not built yet\n", stderr);
  return 2;
}
}  // namespace probe
