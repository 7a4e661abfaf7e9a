#include <cstdio>

#include "probe.h"

namespace probe {
int pattern_main(int, char**) {
  std::fputs("url-probe: 'pattern' is not built yet\n", stderr);
  return 2;
}
}  // namespace probe
