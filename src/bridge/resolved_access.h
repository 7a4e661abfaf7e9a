// The access entries that admitted a request, for the commands that read a scope.
#pragma once

#include "acl/access_check.h"

namespace bridge {

struct ResolvedAccess {
  acl::ResolvedEntries entries;
};

}  // namespace bridge
