// The text of a system error, in the one form pages, callers and start-up messages show.
#pragma once

#include <string>

namespace app {

// "<the system's message> (os error <N>)", e.g. "Permission denied (os error 13)". Safe to
// call from any thread.
std::string os_error_text(int error);

}  // namespace app
