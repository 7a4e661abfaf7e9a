#include "platform/gdbus_session_bus_port.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/bus_connection.h"
#include "platform/gobject_ptr.h"

namespace platform {
namespace {

using commands::BusError;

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
  return text.find('\0') == std::string_view::npos &&
         g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// How long a call, or the connection itself, may take before the command gives up on it. A
// file manager started by the bus for the call answers well within it.
constexpr int kTimeoutSeconds = 5;

std::string no_answer_text(std::string_view who) {
  return std::string(who) + " did not answer within " + std::to_string(kTimeoutSeconds) +
         " seconds";
}

// A call's outcome in BusError form, from the raw reply; the raw reply rather than
// g_dbus_connection_call: its GError folds the remote error's name into the message text,
// while the page is told the name and the message apart.
std::expected<void, BusError> outcome_of(GDBusMessage* reply, const GError* error,
                                         std::string_view who) {
  if (reply == nullptr) {
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return std::unexpected(
          BusError{.name = {}, .message = no_answer_text(who), .timed_out = true});
    return local_failure(error);
  }
  if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_ERROR) return {};
  BusError failure;
  const gchar* name = g_dbus_message_get_error_name(reply);
  failure.name = name != nullptr && *name != '\0' ? name : "org.freedesktop.DBus.Error.Failed";
  GVariant* body = g_dbus_message_get_body(reply);
  if (body != nullptr && g_variant_n_children(body) > 0) {
    g_autoptr(GVariant) first = g_variant_get_child_value(body, 0);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING))
      failure.message = g_variant_get_string(first, nullptr);
  }
  return std::unexpected(std::move(failure));
}

class GdbusConnection final : public commands::SessionBusConnection,
                              public std::enable_shared_from_this<GdbusConnection> {
 public:
  explicit GdbusConnection(GObjectPtr<GDBusConnection> connection)
      : connection_(std::move(connection)) {}
  ~GdbusConnection() override {
    // Flushes what is queued and ends the connection now rather than at some later unref,
    // without waiting for it: the last holder is often a callback on the GUI thread.
    g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
  }

  void show_items(const std::vector<std::string>& uris, std::string_view startup_id,
                  commands::BusReply done) override {
    if (!is_bus_string(startup_id))
      return done(local_failure("the startup id is not a D-Bus string"));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& uri : uris) {
      if (!is_bus_string(uri)) {
        g_variant_builder_clear(&list);
        return done(local_failure("a file URL is not a D-Bus string"));
      }
      g_variant_builder_add(&list, "s", uri.c_str());
    }
    const std::string id(startup_id);
    g_autoptr(GDBusMessage) message = g_dbus_message_new_method_call(
        kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems");
    g_dbus_message_set_body(message, g_variant_new("(ass)", &list, id.c_str()));
    send(message, "the file manager", std::move(done));
  }

  void open_directory(std::string_view parent_window, int fd, commands::BusReply done) override {
    if (!is_bus_string(parent_window))
      return done(local_failure("the parent window id is not a D-Bus string"));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
    const gint index = g_unix_fd_list_append(fds, fd, &error);  // a duplicate
    if (index < 0) return done(local_failure(error));
    const std::string parent(parent_window);
    g_autoptr(GDBusMessage) message = g_dbus_message_new_method_call(
        kPortalName, kPortalPath, kOpenUriInterface, "OpenDirectory");
    g_dbus_message_set_body(message, g_variant_new("(sha{sv})", parent.c_str(), index,
                                                   static_cast<GVariantBuilder*>(nullptr)));
    g_dbus_message_set_unix_fd_list(message, fds);
    send(message, "the desktop portal", std::move(done));
  }

 private:
  // One call in flight; it holds the connection open until its reply or its timeout.
  struct InFlight {
    std::shared_ptr<GdbusConnection> self;
    std::string who;
    commands::BusReply done;
  };

  // The reply comes to the main context of the calling thread, and pool workers have none of
  // their own, so it comes to the GUI loop's; GDBus's own timeout ends the wait.
  void send(GDBusMessage* message, std::string who, commands::BusReply done) {
    auto* call = new InFlight{shared_from_this(), std::move(who), std::move(done)};
    g_dbus_connection_send_message_with_reply(
        connection_.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kTimeoutSeconds * 1000, nullptr,
        nullptr, &GdbusConnection::on_reply, call);
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<InFlight> call(static_cast<InFlight*>(data));
    try {
      g_autoptr(GError) error = nullptr;
      g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_finish(
          G_DBUS_CONNECTION(source), result, &error);
      call->done(outcome_of(reply, error, call->who));
    } catch (...) {
    }
  }

  GObjectPtr<GDBusConnection> connection_;
};

// A connection being made; it answers once, with the connection, its failure, or the end of
// the wait (which cancels the attempt).
struct Connecting {
  commands::SessionBusPort::Connected done;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  guint timer = 0;
  bool answered = false;
  int holders = 2;  // the connect callback and the timer

  void answer(std::expected<commands::BusConnectionPtr, std::string> outcome) {
    if (answered) return;
    answered = true;
    try {
      done(std::move(outcome));
    } catch (...) {
    }
  }
  static void release(Connecting* connecting) {
    if (--connecting->holders == 0) delete connecting;
  }
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* connecting = static_cast<Connecting*>(data);
  g_autoptr(GError) error = nullptr;
  auto connection =
      GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, &error));
  if (connecting->timer != 0) {
    g_source_remove(connecting->timer);
    connecting->timer = 0;
    Connecting::release(connecting);
  }
  if (connection) {
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    connecting->answer(std::make_shared<GdbusConnection>(std::move(connection)));
  } else {
    connecting->answer(std::unexpected(std::string(error->message)));
  }
  Connecting::release(connecting);
}

gboolean on_connect_timeout(gpointer data) {
  auto* connecting = static_cast<Connecting*>(data);
  connecting->timer = 0;
  g_cancellable_cancel(connecting->cancellable.get());
  connecting->answer(std::unexpected(no_answer_text("the session bus")));
  Connecting::release(connecting);
  return G_SOURCE_REMOVE;
}

class GdbusSessionBusPort final : public commands::SessionBusPort {
 public:
  void connect(Connected done) override {
    auto address = session_bus_address();
    if (!address) return done(std::unexpected(std::move(address.error())));
    auto* connecting = new Connecting{std::move(done)};
    // Both come to the GUI loop's main context, as the calls' replies do.
    connecting->timer = g_timeout_add_seconds(kTimeoutSeconds, on_connect_timeout, connecting);
    g_dbus_connection_new_for_address(address->c_str(), kSessionConnectionFlags, nullptr,
                                      connecting->cancellable.get(), on_connected, connecting);
  }
};

}  // namespace

std::shared_ptr<commands::SessionBusPort> session_bus() {
  static const auto bus = std::make_shared<GdbusSessionBusPort>();
  return bus;
}

}  // namespace platform
