/*
 * Finds the session bus's address, opens a private connection to it, and can do so without
 * blocking the caller. The asynchronous form runs the blocking one on a GTask worker, passes its
 * result through the task as a heap object, and moves it into the caller's function in the
 * completion callback. Failures travel the same path, as error strings inside the expected.
 */
#include "platform/bus_connection.h"

#include <memory>
#include <utility>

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

namespace {

using ConnectionDone = std::move_only_function<void(SessionConnection)>;

void open_on_worker(GTask* task, gpointer, gpointer, GCancellable*) {
  auto* opened = new SessionConnection(open_session_connection());
  // The task owns the result until it is propagated; the deleter frees it if nobody collects it.
  g_task_return_pointer(task, opened,
                        [](gpointer data) { delete static_cast<SessionConnection*>(data); });
}

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ConnectionDone> done(static_cast<ConnectionDone*>(data));
  // A failed connection still arrives as a non-null pointer holding the error, so null means only
  // that the task gave no result.
  std::unique_ptr<SessionConnection> opened(
      static_cast<SessionConnection*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  try {
    (*done)(opened ? std::move(*opened)
                   : SessionConnection(std::unexpected(std::string("no connection was made"))));
  } catch (...) {
  }
}

}  // namespace

void open_session_connection_async(ConnectionDone done) {
  GTask* task = g_task_new(nullptr, nullptr, on_opened, new ConnectionDone(std::move(done)));
  g_task_run_in_thread(task, open_on_worker);
  // The running task keeps its own reference, so this one can go.
  g_object_unref(task);
}

GVariant* unwrap_variants(GVariant* value) {
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    // Returns a new reference, so the wrapper can be released first. A uint32 wrapped twice takes
    // two passes.
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

}  // namespace platform
