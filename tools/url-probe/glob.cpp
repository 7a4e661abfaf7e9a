#include <cstdio>

#include "probe.h"

namespace probe {
int glob_main(int, char**) {
  std::fputs("url-probe: 'glob' is not built yet\n", stderr);
  return 2;
}
}  // namespace probe
