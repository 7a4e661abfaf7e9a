/*
 * Sorts a failed load into a reason for the local page or none, then moves that page through idle,
 * page_pending and page_shown. show_failure picks the retry address, arms a timer where one
 * applies and orders the page; on_load_changed uses load_failed_ and state_ to tell the failed
 * load's end from the page's own. The timer, a network change and a direct call meet in retry_now,
 * which returns to idle before loading. A load that finishes in idle without failing clears the
 * backoff.
 */
#include "platform/load_recovery.h"

#include <cstdio>
#include <utility>

#include "app/navigation_policy.h"

namespace platform {

// The order of the tests decides: a cancelled load gets no page even with the network down, and a
// TLS error counts as certificate even then.
std::optional<app::ErrorPageReason> failure_reason(const GError* error, bool network_available) {
  if (error != nullptr) {
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
      return std::nullopt;
    }
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR) {
      return std::nullopt;
    }
    if (error->domain == G_TLS_ERROR) return app::ErrorPageReason::certificate;
  }
  // Comes before the resolver test because lookups fail without a network too: G_RESOLVER_ERROR
  // gives offline when the network is down, host_not_found when it is up.
  if (!network_available) return app::ErrorPageReason::offline;
  if (error == nullptr) return app::ErrorPageReason::no_answer;
  if (error->domain == G_RESOLVER_ERROR) return app::ErrorPageReason::host_not_found;
  if (error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_NETWORK_UNREACHABLE ||
                                      error->code == G_IO_ERROR_HOST_UNREACHABLE)) {
    return app::ErrorPageReason::offline;
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_HOST_NOT_FOUND) {
    return app::ErrorPageReason::host_not_found;
  }
  return app::ErrorPageReason::no_answer;
}

namespace {

// One line on standard error for whoever runs the shell from a terminal.
void log_failure(app::ErrorPageReason reason, const std::string& uri,
                 std::optional<std::chrono::seconds> retry_in) {
  const char* why = "the site did not answer";
  switch (reason) {
    case app::ErrorPageReason::offline:
      why = "no network; trying again when the network is back";
      break;
    case app::ErrorPageReason::host_not_found:
      why = "the address could not be found";
      break;
    case app::ErrorPageReason::certificate:
      why = "the security certificate is not valid; not trying again";
      break;
    default:
      break;
  }
  if (retry_in) {
    std::fprintf(stderr, "lumora-desktop: %s could not be reached: %s; trying again in %llds\n",
                 uri.c_str(), why, static_cast<long long>(retry_in->count()));
  } else {
    std::fprintf(stderr, "lumora-desktop: %s could not be reached: %s\n", uri.c_str(), why);
  }
}

}  // namespace

LoadRecovery::LoadRecovery(WebKitWebView* web_view, std::string home_href,
                           std::optional<std::string> home_host, std::string icon_src)
    : web_view_(web_view),
      home_href_(std::move(home_href)),
      home_host_(std::move(home_host)),
      icon_src_(std::move(icon_src)) {}

LoadRecovery::~LoadRecovery() {
  // The timeout and the signal handler both hold a bare `this`, so both must be gone before the
  // object is.
  cancel_timer();
  if (network_handler_ != 0) g_signal_handler_disconnect(monitor_, network_handler_);
}

void LoadRecovery::show_failure(app::ErrorPageReason reason, const std::string& failed_uri) {
  // Without this, a second failure would overwrite the id of a running timer, which could then no
  // longer be cancelled.
  cancel_timer();
  // The monitor is wanted only from the first failure on: it watches the network through a
  // socket that the main loop would otherwise poll on every iteration for the whole run.
  if (network_handler_ == 0) {
    monitor_ = g_network_monitor_get_default();
    network_handler_ =
        g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  }
  // Set here as well because the TLS failure handler calls show_failure without note_failed_load.
  load_failed_ = true;
  reason_ = reason;
  const app::NavigationDecision verdict =
      app::decide_navigation(failed_uri, {.main_frame = true}, home_host_);
  retry_uri_ = verdict.outcome == app::NavigationOutcome::allow ? failed_uri : home_href_;

  std::optional<std::chrono::seconds> retry_in;
  // Offline waits for network_changed and a certificate error for the user, so neither uses up a
  // backoff step.
  if (reason != app::ErrorPageReason::certificate && reason != app::ErrorPageReason::offline) {
    retry_in = backoff_.next();
    retry_timer_ = g_timeout_add_seconds(static_cast<guint>(retry_in->count()), on_retry_due, this);
  }
  log_failure(reason, failed_uri, retry_in);
  const std::string html = app::error_page_html({.reason = reason,
                                                 .address = failed_uri,
                                                 .retry_href = retry_uri_,
                                                 .retry_in = retry_in,
                                                 .icon_src = icon_src_});
  // Must be set before the load is ordered: in page_pending the page's own start does not count as
  // leaving it.
  state_ = State::page_pending;
  set_scripts(false);
  webkit_web_view_load_alternate_html(web_view_, html.c_str(), failed_uri.c_str(),
                                      failed_uri.c_str());
}

void LoadRecovery::retry_now() {
  cancel_timer();
  // Empty until the first show_failure, so there is nothing to load yet.
  if (retry_uri_.empty()) return;
  state_ = State::idle;
  set_scripts(true);
  webkit_web_view_load_uri(web_view_, retry_uri_.c_str());
}

void LoadRecovery::leave_page() {
  // While the page is still pending this does nothing, or the page's own navigation would switch
  // scripts back on.
  if (state_ != State::page_shown) return;
  cancel_timer();
  state_ = State::idle;
  set_scripts(true);
}

void LoadRecovery::on_load_changed(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // Any load but the local page's own: the page is left.
      if (state_ == State::page_shown) leave_page();
      load_failed_ = false;
      break;
    case WEBKIT_LOAD_FINISHED:
      // In sequence: the failure sets the flag, the failed load's finish clears it with state_
      // still page_pending, and the next finish, the local page's, moves to page_shown.
      if (load_failed_) {
        // The failed load's own end; the local page's load comes after it.
        load_failed_ = false;
      } else if (state_ == State::page_pending) {
        state_ = State::page_shown;
      } else if (state_ == State::idle) {
        backoff_.reset();
        reason_.reset();
      }
      break;
    default:
      break;
  }
}

void LoadRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<LoadRecovery*>(data);
  try {
    if (!available || self->state_ == State::idle || !self->reason_ ||
        *self->reason_ == app::ErrorPageReason::certificate) {
      return;
    }
    self->retry_now();
  } catch (...) {
  }
}

gboolean LoadRecovery::on_retry_due(gpointer data) {
  auto* self = static_cast<LoadRecovery*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise
  // cancel_timer in retry_now would remove the source while it is being dispatched.
  self->retry_timer_ = 0;
  try {
    self->retry_now();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void LoadRecovery::cancel_timer() {
  if (retry_timer_ != 0) {
    g_source_remove(retry_timer_);
    retry_timer_ = 0;
  }
}

void LoadRecovery::set_scripts(bool on) {
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(web_view_), on);
}

}  // namespace platform
