// The engine's context of the main window: its website data (storage, cache and the cookie
// file) in the data directory, automation refused, the asset scheme, and the page bridge's
// scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/gobject_ptr.h"

namespace platform {

class Shell;

GObjectPtr<WebKitWebContext> create_web_context(Shell& shell,
                                                const std::filesystem::path& data_directory);

}  // namespace platform
