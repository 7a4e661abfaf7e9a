#include "platform/desktop_theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/bus_connection.h"
#include "platform/gobject_ptr.h"

namespace platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

commands::Theme settings_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  g_autofree gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  return commands::toolkit_theme(prefer_dark != FALSE, name != nullptr ? name : "");
}

// The portal's value as a colour scheme; nullopt for a value of another type. Takes over
// `value`.
std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
  // Portals differ in how many variants they wrap the value in.
  g_autoptr(GVariant) inner = unwrap_variants(value);
  if (inner == nullptr || !g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner);
}

}  // namespace

struct DesktopTheme::State {
  using Weak = std::weak_ptr<State>;

  std::function<void(commands::Theme)> announce;
  std::optional<commands::ThemeValue> value;  // made by start()
  std::vector<commands::WindowPort::ThemeHandler> waiting;
  GObjectPtr<GtkSettings> settings;
  std::vector<gulong> settings_handlers;
  GObjectPtr<GDBusConnection> bus;
  std::vector<guint> subscriptions;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  bool reading = false;

  ~State() {
    g_cancellable_cancel(cancellable.get());
    for (gulong handler : settings_handlers) g_signal_handler_disconnect(settings.get(), handler);
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus.get(), id);
  }

  // What one report of a source made of the value: its announcement, if it changed, and the
  // answers that waited for it to be known.
  void settle(std::optional<commands::Theme> changed) {
    if (changed) announce(*changed);
    const std::optional<commands::Theme> now = value->current();
    if (!now) return;
    for (auto& then : std::exchange(waiting, {})) {
      try {
        then(*now);
      } catch (...) {
      }
    }
  }

  void read_portal(const std::shared_ptr<State>& self) {
    reading = true;
    g_dbus_connection_call(bus.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kReadTimeout.count()),
                           cancellable.get(), on_read, new Weak(self));
  }

  static void forget(gpointer data) { delete static_cast<Weak*>(data); }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) try {
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    g_autoptr(GError) error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    g_autoptr(GVariant) owned = reply;
    const auto self = weak->lock();
    if (!self) return;
    self->reading = false;
    std::optional<commands::Theme> portal;
    if (reply != nullptr)
      portal = commands::portal_theme(color_scheme_of(g_variant_get_child_value(reply, 0)));
    self->settle(self->value->read_ended(portal));
  } catch (...) {
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) try {
    const auto self = static_cast<Weak*>(data)->lock();
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    const std::optional<std::uint32_t> scheme = color_scheme_of(value);
    if (g_strcmp0(name_space, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) return;
    // A value of another type is no preference.
    self->settle(self->value->portal_changed(commands::portal_theme(scheme)));
  } catch (...) {
  }

  // A portal that comes on the bus after the start-up read gave up on it (one slow to start),
  // or that was restarted, is asked again: it is the source while it answers.
  static void on_portal_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) try {
    const auto self = static_cast<Weak*>(data)->lock();
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    // A read still waiting is answered by the portal that just came.
    if (*new_owner == '\0' || self->reading) return;
    self->read_portal(self);
  } catch (...) {
  }

  static void on_toolkit_theme(GObject* settings, GParamSpec*, gpointer data) try {
    const auto self = static_cast<Weak*>(data)->lock();
    if (!self) return;
    self->settle(self->value->toolkit_changed(settings_theme(GTK_SETTINGS(settings))));
  } catch (...) {
  }

  void connected(const std::shared_ptr<State>& self, SessionConnection opened) {
    if (!opened) {
      // No session bus: the toolkit's theme is the only one there is.
      settle(value->read_ended(std::nullopt));
      return;
    }
    bus = std::move(*opened);
    // Subscribed before the read, so that no change between the two is missed.
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus.get(), kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, new Weak(self), forget));
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kPortalName, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_owner,
        new Weak(self), forget));
    read_portal(self);
  }
};

DesktopTheme::DesktopTheme(std::function<void(commands::Theme)> announce)
    : state_(std::make_shared<State>()) {
  state_->announce = std::move(announce);
}

DesktopTheme::~DesktopTheme() = default;

void DesktopTheme::start() {
  if (state_->value) return;
  GtkSettings* settings = gtk_settings_get_default();
  state_->value.emplace(settings != nullptr ? settings_theme(settings) : commands::Theme::light);
  if (settings != nullptr) {
    state_->settings = GObjectPtr<GtkSettings>::ref(settings);
    for (const char* property :
         {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
      state_->settings_handlers.push_back(g_signal_connect_data(
          settings, property, G_CALLBACK(State::on_toolkit_theme), new State::Weak(state_),
          [](gpointer data, GClosure*) { State::forget(data); }, GConnectFlags{}));
    }
  }
  open_session_connection_async([weak = State::Weak(state_)](SessionConnection opened) {
    if (const auto self = weak.lock()) self->connected(self, std::move(opened));
  });
}

void DesktopTheme::when_known(commands::WindowPort::ThemeHandler then) {
  if (const auto now = state_->value ? state_->value->current() : std::nullopt) {
    then(*now);
    return;
  }
  state_->waiting.push_back(std::move(then));
}

}  // namespace platform
