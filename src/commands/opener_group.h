// The `opener` command group: hands URLs to the desktop's default handler and shows files in
// the desktop's file manager.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "acl/access_table.h"
#include "app/context.h"
#include "bridge/group.h"
#include "commands/opener_ports.h"

namespace commands {

inline constexpr std::string_view kOpenerGroupName = "opener";

struct OpenerPorts {
  std::shared_ptr<LauncherPort> launcher;
  std::shared_ptr<SessionBusPort> bus;
};

// The group over the built-in context's access table, whose "opener" row is its scope. The
// ports must be set before a command runs; making the group does not use them.
bridge::GroupPtr make_opener_group(const app::Context& context, OpenerPorts ports);

// Same over any access table (tests).
bridge::GroupPtr make_opener_group(std::shared_ptr<const acl::AccessTable> table,
                                   OpenerPorts ports);

// ---- Pieces exposed for tests. ----

// The canonical absolute form of `path` (relative to the working directory, symbolic links
// resolved), or the system error text of the failure. A path with a NUL byte names no file
// ("Invalid argument (os error 22)").
std::expected<std::string, std::string> canonical_path(std::string_view path);

// "file://" and the absolute path, every byte outside the unreserved characters, the
// sub-delimiters, ":", "@" and "/" percent-encoded. A path that is not absolute gives
// "Failed to convert path to file:// url".
std::expected<std::string, std::string> file_url(std::string_view absolute_path);

// What the page is told about a failed bus call: "name: message" ("name: no details" when the
// message is empty) for an error the other side returned, the message alone for a local one.
std::string bus_error_text(const BusError& error);

}  // namespace commands
