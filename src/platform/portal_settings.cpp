#include "platform/portal_settings.h"

#include <gio/gio.h>

namespace platform {

std::optional<std::uint32_t> read_portal_color_scheme(std::chrono::milliseconds timeout) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return std::nullopt;
  // A private connection: the process's shared one ends the process when the bus goes away.
  g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) return std::nullopt;
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  // The portal wraps the value in a second variant; unwrap however many there are.
  while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  return std::nullopt;
}

}  // namespace platform
