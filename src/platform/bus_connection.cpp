#include "platform/bus_connection.h"

namespace platform {

std::expected<std::string, std::string> session_bus_address() {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return std::unexpected(std::string(error->message));
  return std::string(address);
}

std::expected<GObjectPtr<GDBusConnection>, std::string> open_session_connection() {
  auto address = session_bus_address();
  if (!address) return std::unexpected(std::move(address.error()));
  g_autoptr(GError) error = nullptr;
  auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address->c_str(), kSessionConnectionFlags, nullptr, nullptr, &error));
  if (!connection) return std::unexpected(std::string(error->message));
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

GVariant* unwrap_variants(GVariant* value) {
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

}  // namespace platform
