// What every session-bus user of the shell shares: a connection of its own, and the unwrapping
// of the nested variants portals answer with.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <string>

#include "platform/gobject_ptr.h"

namespace platform {

// A private connection to the session bus, blocking until it is made. It does not end the
// process when the bus goes away, as the process's shared connection would. The error is
// GIO's message.
std::expected<GObjectPtr<GDBusConnection>, std::string> open_session_connection();

using SessionConnection = std::expected<GObjectPtr<GDBusConnection>, std::string>;

// The same connection, made on a GLib worker thread so that the caller never waits for it;
// `done` runs later in the main context that was the caller's thread default (for the GUI
// thread, its main loop).
void open_session_connection_async(std::move_only_function<void(SessionConnection)> done);

// The session bus's address (the environment's, or the one the desktop publishes), for a
// connection made without waiting; the error is GIO's message.
std::expected<std::string, std::string> session_bus_address();

// How such a connection is made: as a client of the message bus.
inline constexpr GDBusConnectionFlags kSessionConnectionFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// The value inside however many variant wrappers `value` has (portals differ); takes over the
// reference it is given and returns one.
GVariant* unwrap_variants(GVariant* value);

}  // namespace platform
