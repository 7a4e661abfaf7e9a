// The engine's content rules, which stop off-host document loads before any request is sent,
// and the first load of the home page, which waits for them.
#pragma once

#include <filesystem>

#include "platform/registry.h"

namespace platform {

class Shell;

// Starts the first load of the web view's home page: at once when the home host needs no
// rules, else once the rules are compiled or found compiled from an earlier run (in
// `<data_directory>/content-rules`, or under the runtime directory when they cannot be
// stored there), so that no document of the window ever loads without them.
void load_home_page(Shell& shell, WebViewRecord& record,
                    const std::filesystem::path& data_directory);

}  // namespace platform
