/*
 * Sends two kinds of D-Bus method call, one to the file manager and one to the desktop portal, and
 * reports failures as a name and a message. The port's connect() hands out a connection object
 * that owns its bus connection and closes it on destruction. Both calls check their text, build a
 * message and go through send(), which blocks until a reply or a failure. Failures on this side
 * carry an empty name, while errors replied over the bus carry a filled one.
 */
#include "platform/session_bus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>

#include "platform/bus_connection.h"
#include "platform/gobject_ptr.h"

namespace platform {
namespace {

using commands::BusError;

// Serves as both bus name and interface name in ShowItems; the portal's interface has a name of
// its own.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

std::unexpected<BusError> local_failure(std::string message) {
  return std::unexpected(BusError{.name = {}, .message = std::move(message)});
}

std::unexpected<BusError> local_failure(const GError* error) {
  return local_failure(error != nullptr ? error->message : "unknown failure");
}

// A D-Bus string must be UTF-8 without NUL; GVariant refuses anything else with a critical
// warning, so such text is turned away before it gets there.
bool is_bus_string(std::string_view text) {
  // The size is passed because a view need not end in NUL.
  return text.find('\0') == std::string_view::npos &&
         g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

class GdbusConnection final : public commands::SessionBusConnection {
 public:
  explicit GdbusConnection(GObjectPtr<GDBusConnection> connection)
      : connection_(std::move(connection)) {}
  ~GdbusConnection() override {
    // Flushes what is queued and ends the connection now rather than at some later unref.
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  std::expected<void, BusError> show_items(const std::vector<std::string>& uris,
                                           std::string_view startup_id) override {
    if (!is_bus_string(startup_id)) return local_failure("the startup id is not a D-Bus string");
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& uri : uris) {
      if (!is_bus_string(uri)) {
        // The builder owns memory until g_variant_new consumes it, so this early return has to
        // release it.
        g_variant_builder_clear(&list);
        return local_failure("a file URL is not a D-Bus string");
      }
      g_variant_builder_add(&list, "s", uri.c_str());
    }
    // GVariant reads up to a NUL, which a view does not promise, hence the copy.
    const std::string id(startup_id);
    g_autoptr(GDBusMessage) message = g_dbus_message_new_method_call(
        kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems");
    // Consumes the builder, and the message takes over the floating variant. An empty list is
    // still a valid body, as the builder was given its full array type.
    g_dbus_message_set_body(message, g_variant_new("(ass)", &list, id.c_str()));
    return send(message);
  }

  std::expected<void, BusError> open_directory(std::string_view parent_window, int fd) override {
    if (!is_bus_string(parent_window))
      return local_failure("the parent window id is not a D-Bus string");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
    // The body names the descriptor by its place in the list, not by its number: with fd 17 the
    // first append returns 0, and 0 is what the body carries. The caller still owns and closes its
    // own fd.
    const gint index = g_unix_fd_list_append(fds, fd, &error);  // a duplicate
    if (index < 0) return local_failure(error);
    const std::string parent(parent_window);
    g_autoptr(GDBusMessage) message = g_dbus_message_new_method_call(
        kPortalName, kPortalPath, kOpenUriInterface, "OpenDirectory");
    // A null builder stands for an empty options dictionary.
    g_dbus_message_set_body(message, g_variant_new("(sha{sv})", parent.c_str(), index,
                                                   static_cast<GVariantBuilder*>(nullptr)));
    g_dbus_message_set_unix_fd_list(message, fds);
    return send(message);
  }

 private:
  // The raw reply, not g_dbus_connection_call_sync: its GError folds the remote error's name
  // into the message text, while the page is told the name and the message apart.
  std::expected<void, BusError> send(GDBusMessage* message) {
    g_autoptr(GError) error = nullptr;
    // The timeout of -1 selects GDBus's default. An error sent by the other side arrives here as a
    // normal reply message; only a local failure, such as a timeout or a closed connection, gives
    // null.
    g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
        connection_.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, &error);
    if (reply == nullptr) return local_failure(error);
    if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_ERROR) return {};
    BusError failure;
    const gchar* name = g_dbus_message_get_error_name(reply);
    // The fallback keeps the name non-empty, so a remote error stays distinct from a local
    // failure.
    failure.name = name != nullptr && *name != '\0' ? name : "org.freedesktop.DBus.Error.Failed";
    // Borrowed from the reply, so it is not released here; it is null when the error has no
    // arguments. The message is filled only if the first argument is a string.
    GVariant* body = g_dbus_message_get_body(reply);
    if (body != nullptr && g_variant_n_children(body) > 0) {
      g_autoptr(GVariant) first = g_variant_get_child_value(body, 0);
      if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING))
        failure.message = g_variant_get_string(first, nullptr);
    }
    return std::unexpected(std::move(failure));
  }

  GObjectPtr<GDBusConnection> connection_;
};

class GdbusSessionBus final : public commands::SessionBusPort {
 public:
  std::expected<std::unique_ptr<commands::SessionBusConnection>, std::string> connect() override {
    auto connection = open_session_connection();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return std::make_unique<GdbusConnection>(std::move(*connection));
  }
};

}  // namespace

std::shared_ptr<commands::SessionBusPort> session_bus() {
  // Initialisation of a local static is thread-safe, so the first calls may come from several
  // threads at once.
  static const auto bus = std::make_shared<GdbusSessionBus>();
  return bus;
}

}  // namespace platform
