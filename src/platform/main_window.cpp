#include "platform/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "app/context.h"
#include "app/crash_recovery.h"
#include "app/data_directory.h"
#include "app/navigation_policy.h"
#include "bridge/invoke_key.h"
#include "commands/launcher.h"
#include "platform/file_drop.h"
#include "platform/page_bridge.h"
#include "platform/window_registry.h"

namespace platform {

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;
constexpr char kAssetScheme[] = "shell";
constexpr char kStateKey[] = "lumora-main-web-view";

// What the web view's handlers need; owned by the web view and freed with it.
struct WebViewState {
  std::string home_href;
  std::optional<std::string> home_host;
  app::CrashRecovery crash_recovery;
};

WebViewState* state_of(gpointer web_view) {
  return static_cast<WebViewState*>(g_object_get_data(G_OBJECT(web_view), kStateKey));
}

// A GObject reference that is released on every path.
template <class T>
struct Owned {
  T* ptr = nullptr;
  explicit Owned(T* p) : ptr(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ptr != nullptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
};

struct HomeLoad {
  WebKitWebView* web_view;  // referenced until the load is ordered
  std::string href;
};

gboolean run_home_load(gpointer data) {
  auto* load = static_cast<HomeLoad*>(data);
  // The web view may have been closed since the order was queued.
  auto entry = find_web_view(kMainLabel);
  if (entry && entry->web_view == load->web_view) {
    webkit_web_view_load_uri(load->web_view, load->href.c_str());
  }
  g_object_unref(load->web_view);
  delete load;
  return G_SOURCE_REMOVE;
}

void queue_home_load(WebKitWebView* web_view, const std::string& href) {
  // Idle, not invoke: the load must start after the current decision has returned.
  auto* load = new HomeLoad{WEBKIT_WEB_VIEW(g_object_ref(web_view)), href};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_home_load, load, nullptr);
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  try {
    const WebViewState* state = state_of(web_view);
    if (state == nullptr) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto leaving = app::leaving_navigation(uri != nullptr ? uri : "", state->home_host);
    if (!leaving) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Opened before the refusal and before the return home; a failed launch is not shown.
    if (leaving->hand_to_default_handler) {
      (void)commands::open_url(leaving->target, std::nullopt);
    }
    if (auto main = find_web_view(kMainLabel)) queue_home_load(main->web_view, state->home_href);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  } catch (...) {
    // Refuse on any internal failure rather than let an unjudged navigation through.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows
}

void on_close(WebKitWebView* web_view, gpointer) {
  // The page asked to close itself: the web view goes, the window stays.
  gtk_widget_destroy(GTK_WIDGET(web_view));
}

void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  try {
    WebViewState* state = state_of(web_view);
    if (state == nullptr) return;
    switch (state->crash_recovery.on_crash(app::CrashRecovery::Clock::now())) {
      case app::CrashAction::ReloadHome:
        webkit_web_view_load_uri(web_view, state->home_href.c_str());
        break;
      case app::CrashAction::ShowErrorPage: {
        const std::string html = app::crash_page_html(state->home_href);
        webkit_web_view_load_html(web_view, html.c_str(), "about:blank");
        break;
      }
    }
  } catch (...) {
  }
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  // The shell embeds no files, so every lookup fails.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void apply_web_view_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
}

void free_state(gpointer data) { delete static_cast<WebViewState*>(data); }

}  // namespace

std::expected<void, std::string> create_main_window(GtkApplication* application,
                                                    const app::Context& context,
                                                    const bridge::InvokeKey& key,
                                                    const url::Url& home_url,
                                                    std::optional<std::string> home_host) {
  if (find_window(kMainLabel)) {
    return std::unexpected(std::string("a window with label `main` already exists"));
  }

  auto data_directory = app::data_directory_path(context.identifier());
  if (!data_directory) return std::unexpected(data_directory.error());
  if (auto made = app::ensure_private_directory(*data_directory); !made) {
    return std::unexpected(made.error());
  }

  // The engine keeps its storage, cache and cookie file in the one data directory.
  const std::string dir = data_directory->string();
  Owned<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr));
  Owned<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  const std::string cookie_file = (*data_directory / "cookies").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager.get()), cookie_file.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  webkit_web_context_set_automation_allowed(web_context.get(), FALSE);
  webkit_web_context_register_uri_scheme(web_context.get(), kAssetScheme, on_asset_request, nullptr,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context.get()), kAssetScheme);
  prepare_web_context(web_context.get(), context, key);

  GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window_widget == nullptr) return std::unexpected(std::string("failed to create window"));
  GtkWindow* window = GTK_WINDOW(window_widget);
  gtk_window_set_title(window, "Lumora");
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);

  const app::Icon icon = context.default_window_icon();
  // The pixels are static, so the pixbuf may point at them without a copy.
  Owned<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());

  gtk_application_add_window(application, window);
  register_window(kMainLabel, window);

  Owned<WebKitUserContentManager> content_manager(webkit_user_content_manager_new());
  Owned<WebKitSettings> settings(webkit_settings_new());
  apply_web_view_settings(settings.get());
  GtkWidget* web_view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                              "user-content-manager", content_manager.get(), "settings",
                              settings.get(), "is-controlled-by-automation", FALSE, nullptr));
  if (web_view_widget == nullptr) {
    gtk_widget_destroy(window_widget);
    return std::unexpected(std::string("failed to create webview: no web view"));
  }
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(web_view_widget);
  g_object_set_data_full(G_OBJECT(web_view), kStateKey,
                         new WebViewState{home_url.href(), std::move(home_host), {}}, free_state);
  gtk_container_add(GTK_CONTAINER(window), web_view_widget);
  register_web_view(kMainLabel, kMainLabel, web_view);

  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(web_view, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);
  attach_page_bridge(web_view, content_manager.get(), context, key, kMainLabel, kMainLabel);
  // After the bridge, so that its drag handlers still see the signals the engine is cut off
  // from.
  install_file_drop_handling(web_view);

  gtk_widget_show_all(window_widget);
  gtk_window_present(window);
  gtk_widget_grab_focus(web_view_widget);
  webkit_web_view_load_uri(web_view, state_of(web_view)->home_href.c_str());
  return {};
}

}  // namespace platform
