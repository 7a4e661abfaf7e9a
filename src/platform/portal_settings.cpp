/*
 * Makes one blocking portal call over a connection opened for it, and turns a missing, failed or
 * unexpectedly typed answer into nullopt.
 */
#include "platform/portal_settings.h"

#include <gio/gio.h>

#include "platform/bus_connection.h"

namespace platform {

std::optional<std::uint32_t> read_portal_color_scheme(std::chrono::milliseconds timeout) {
  auto opened = open_session_connection();
  if (!opened) return std::nullopt;
  GDBusConnection* connection = opened->get();
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &error);
  // The reply holds its own reference, so it can still be read after the close; a failed call
  // closes here too.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  // The value can sit in nested variants: a uint32 1 wrapped twice comes out as 1.
  g_autoptr(GVariant) value = unwrap_variants(g_variant_get_child_value(reply, 0));
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
    return g_variant_get_uint32(value);
  return std::nullopt;
}

}  // namespace platform
