// Prints the access table expanded from the site capability, in the form kept in
// docs/access-table.txt, so that a change to the grants can be reviewed as a text diff.
#include <cstdio>
#include <exception>
#include <string>

#include "acl/access_table.h"

int main() {
  try {
    auto table = acl::build_site_access_table();
    if (!table) {
      std::fprintf(stderr, "acl-dump: %s\n", table.error().c_str());
      return 1;
    }
    const std::string text = acl::dump_access_table(*table);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "acl-dump: %s\n", e.what());
    return 1;
  }
}
