// Kept apart from context.cpp so that code using only the identity values does not pull in
// the access-table builder.
#include "app/context.h"

namespace app {

std::expected<Context, std::string> build_context() {
  auto table = acl::build_site_access_table();
  if (!table) return std::unexpected(table.error());
  return Context(std::move(*table));
}

}  // namespace app
