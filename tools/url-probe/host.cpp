#include <cstdio>

#include "probe.h"

namespace probe {
int host_main(int, char**) {
  std::fputs("url-probe: 'host' is not built yet\n", stderr);
  return 2;
}
}  // namespace probe
