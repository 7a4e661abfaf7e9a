#include "platform/web_view.h"

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <utility>

#include "app/crash_recovery.h"
#include "app/navigation_policy.h"
#include "commands/launcher.h"
#include "platform/file_drop.h"
#include "platform/gobject_ptr.h"
#include "platform/load_recovery.h"
#include "platform/page_bridge.h"
#include "platform/shell.h"
#include "platform/window_events.h"

namespace platform {

namespace {

struct HomeLoad {
  Shell* shell;
  GObjectPtr<WebKitWebView> web_view;  // held until the load is ordered
  std::string href;
};

gboolean run_home_load(gpointer data) {
  std::unique_ptr<HomeLoad> load(static_cast<HomeLoad*>(data));
  // The web view may have been closed since the order was queued.
  if (load->shell->registry().find_web_view(load->web_view.get()) != nullptr) {
    webkit_web_view_load_uri(load->web_view.get(), load->href.c_str());
  }
  return G_SOURCE_REMOVE;
}

void queue_home_load(Shell& shell, WebKitWebView* web_view, const std::string& href) {
  // Idle, not invoke: the load must start after the current decision has returned.
  auto* load = new HomeLoad{&shell, GObjectPtr<WebKitWebView>::ref(web_view), href};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_home_load, load, nullptr);
}

// The window leaves the site: the target goes to the default handler (before the refusal
// and before the return home; a failed launch is not shown), and the web view that navigated
// loads its home URL again (in this program always the one labelled "main").
void leave_site(Shell& shell, WebKitWebView* web_view, const WebViewRecord& record,
                const app::NavigationDecision& decision) {
  if (decision.launch_target) (void)commands::open_url(*decision.launch_target, std::nullopt);
  queue_home_load(shell, web_view, record.home_href);
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* shell = static_cast<Shell*>(data);
  try {
    const WebViewRecord* record = shell->registry().find_web_view(web_view);
    if (record == nullptr) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    // The engine does not say which frame navigates, so this is judged as the main frame's.
    const app::NavigationDecision verdict =
        app::decide_navigation(uri != nullptr ? uri : "",
                               {.main_frame = true, .user_gesture = gesture}, record->home_host);
    if (verdict.outcome == app::NavigationOutcome::allow) {
      // Leaving the local error page (its "Try again" link): scripts go back on first.
      if (record->load_recovery) record->load_recovery->leave_page();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (verdict.outcome != app::NavigationOutcome::leave) {
      // The window stays where it is; a mail or phone address the user followed goes to the
      // default handler (a failed launch is not shown).
      if (verdict.launch_target) (void)commands::open_url(*verdict.launch_target, std::nullopt);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!gesture && record->engine_stops_off_host_documents) {
      // A navigation nobody clicked for goes on to the engine's content rules, which stop
      // its load before any request is sent: a sub-frame stays empty, and a main frame's
      // stopped load reaches on_load_failed, which leaves the site from there.
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    leave_site(*shell, web_view, *record, verdict);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  } catch (...) {
    // Refuse on any internal failure rather than let an unjudged navigation through.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

// Main frame only. A load the content rules stopped (an off-host navigation without a user
// gesture) leaves the site as a refused one would have; a load that could not reach the site
// gets the shell's local page, which retries by itself; cancelled and refused loads get
// nothing.
gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  try {
    WebViewRecord* record = shell->registry().find_web_view(web_view);
    if (record == nullptr || failing_uri == nullptr) return FALSE;
    if (record->load_recovery) record->load_recovery->note_failed_load();
    const app::NavigationDecision verdict =
        app::decide_navigation(failing_uri, {.main_frame = true}, record->home_host);
    if (verdict.outcome == app::NavigationOutcome::leave) {
      leave_site(*shell, web_view, *record, verdict);
      return TRUE;
    }
    if (!record->load_recovery) return FALSE;
    return record->load_recovery->on_failed_load(error, failing_uri) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// A certificate the engine does not accept: the local page, which never offers to go on.
gboolean on_load_failed_with_tls_errors(WebKitWebView* web_view, gchar* failing_uri,
                                        GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  try {
    WebViewRecord* record = static_cast<Shell*>(data)->registry().find_web_view(web_view);
    if (record == nullptr || !record->load_recovery || failing_uri == nullptr) return FALSE;
    record->load_recovery->show_failure(app::ErrorPageReason::certificate, failing_uri);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  try {
    WebViewRecord* record = static_cast<Shell*>(data)->registry().find_web_view(web_view);
    if (record != nullptr && record->load_recovery) record->load_recovery->on_load_changed(event);
  } catch (...) {
  }
}

// Connected after the web view's own handler, so it sees only the keys the page left
// unhandled (the engine hands those back once the page has not prevented their default).
gboolean on_unhandled_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  try {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool reload = (key == GDK_KEY_F5 && (modifiers & ~GDK_SHIFT_MASK) == 0) ||
                        (key == GDK_KEY_r && (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK);
    if (!reload) return FALSE;
    WebKitWebView* web_view = WEBKIT_WEB_VIEW(widget);
    WebViewRecord* record = static_cast<Shell*>(data)->registry().find_web_view(web_view);
    if (record == nullptr) return FALSE;
    if (record->load_recovery && record->load_recovery->showing()) {
      record->load_recovery->retry_now();
    } else {
      webkit_web_view_reload(web_view);
    }
    return TRUE;
  } catch (...) {
    return FALSE;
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
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  try {
    WebViewRecord* state = static_cast<Shell*>(data)->registry().find_web_view(web_view);
    if (state == nullptr) return;
    switch (state->crash_recovery.on_crash(app::CrashRecovery::Clock::now())) {
      case app::CrashAction::ReloadHome:
        webkit_web_view_load_uri(web_view, state->home_href.c_str());
        break;
      case app::CrashAction::ShowErrorPage: {
        const std::string html = app::crash_page_html(
            state->home_href, state->load_recovery ? state->load_recovery->icon_src() : "");
        webkit_web_view_load_html(web_view, html.c_str(), "about:blank");
        break;
      }
    }
  } catch (...) {
  }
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

}  // namespace

std::expected<WebViewRecord*, std::string> create_web_view(
    Shell& shell, GtkWindow* window, std::string_view label, std::string_view window_label,
    WebKitWebContext* web_context, const url::Url& home_url, std::optional<std::string> home_host,
    const std::string& icon_src) {
  auto content_manager =
      GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  apply_web_view_settings(settings.get());
  GtkWidget* web_view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                              "user-content-manager", content_manager.get(), "settings",
                              settings.get(), "is-controlled-by-automation", FALSE, nullptr));
  if (web_view_widget == nullptr) {
    return std::unexpected(std::string("failed to create webview: no web view"));
  }
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(web_view_widget);
  // Inline pre-edit is off: the input method shows its text in its own window.
  webkit_input_method_context_set_enable_preedit(webkit_web_view_get_input_method_context(web_view),
                                                 FALSE);
  gtk_container_add(GTK_CONTAINER(window), web_view_widget);
  WebViewRecord& record = shell.registry().add_web_view(label, window_label, web_view);
  record.home_href = home_url.href();
  record.home_host = std::move(home_host);
  record.load_recovery =
      std::make_unique<LoadRecovery>(web_view, record.home_href, record.home_host, icon_src);

  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(web_view, "load-failed-with-tls-errors",
                   G_CALLBACK(on_load_failed_with_tls_errors), &shell);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect_after(web_view, "key-press-event", G_CALLBACK(on_unhandled_key), &shell);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(web_view, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &shell);
  attach_page_bridge(shell, record, content_manager.get());
  // Last: these handlers stop the emission of file drags, so a handler that must still see
  // those signals has to be connected before them.
  record.file_drops = std::make_unique<FileDropHandling>(web_view);
  on_web_view_created(shell, record);

  return &record;
}

}  // namespace platform
