// url-probe glob: tests texts read from standard input against one glob.
#include <cstdio>
#include <iostream>
#include <string>

#include "acl/glob.h"
#include "probe.h"

namespace probe {
int glob_main(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: url-probe glob PATTERN\n", stderr);
    return 2;
  }
  auto glob = acl::Glob::compile(argv[0]);
  if (!glob) {
    std::fprintf(stderr, "url-probe: %s\n", glob.error().c_str());
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line))
    std::cout << (glob->matches(line) ? "true" : "false") << '\n';
  return 0;
}
}  // namespace probe
