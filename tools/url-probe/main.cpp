/*
 * Picks the subcommand named by the first argument and returns its result as the exit status. A
 * missing or unknown name prints the usage text and gives status 2.
 */
#include <cstdio>
#include <cstring>

#include "probe.h"

namespace {
int usage() {
  std::fputs(
      "usage: url-probe parse                 lines of INPUT or INPUT<TAB>BASE on stdin\n"
      "       url-probe pattern TEXT          one URL per line on stdin, prints true/false\n"
      "       url-probe pattern --components TEXT\n"
      "       url-probe glob PATTERN          one text per line on stdin, prints true/false\n"
      "       url-probe host INPUT            the home host derived from INPUT, or null\n",
      stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* cmd = argv[1];
  // Each subcommand gets the arguments after its own name, so its argv[0] is its first operand and
  // not a program name.
  if (std::strcmp(cmd, "parse") == 0) return probe::parse_main(argc - 2, argv + 2);
  if (std::strcmp(cmd, "pattern") == 0) return probe::pattern_main(argc - 2, argv + 2);
  if (std::strcmp(cmd, "glob") == 0) return probe::glob_main(argc - 2, argv + 2);
  if (std::strcmp(cmd, "host") == 0) return probe::host_main(argc - 2, argv + 2);
  return usage();
}
