#include "platform/load_recovery.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/navigation_policy.h"

namespace platform {

std::optional<app::ErrorPageReason> failure_reason(const GError* error, bool site_reachable) {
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
  if (!site_reachable) return app::ErrorPageReason::offline;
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

// The slow retry while the monitor says the site cannot be reached.
constexpr std::chrono::seconds kOfflineRetry{60};

// The site's host and port as the monitor takes them; null for an address without a host.
GSocketConnectable* connectable_for(const std::string& uri) {
  const guint16 default_port = g_str_has_prefix(uri.c_str(), "https:") ? 443 : 80;
  return g_network_address_parse_uri(uri.c_str(), default_port, nullptr);
}

// One line on standard error for whoever runs the shell from a terminal.
void log_failure(app::ErrorPageReason reason, const std::string& uri,
                 std::optional<std::chrono::seconds> retry_in) {
  const char* why = "the site did not answer";
  switch (reason) {
    case app::ErrorPageReason::offline:
      why = "no network";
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

// A question to the monitor. It holds no reference to the recovery: a question dropped
// (cancelled) is never answered to it, and the recovery drops its question when it goes.
struct LoadRecovery::ReachQuery {
  LoadRecovery* self;
  GCancellable* cancellable;  // held
  bool failed_load;           // else asked after a network change
  GError* failure;            // the failed load's error, when it has one
  std::string uri;
};

LoadRecovery::~LoadRecovery() {
  cancel_timer();
  cancel_reach();
  if (network_handler_ != 0) g_signal_handler_disconnect(monitor_, network_handler_);
}

void LoadRecovery::watch_network() {
  // The monitor is wanted only from the first failure on: it watches the network through a
  // socket that the main loop would otherwise poll on every iteration for the whole run.
  if (network_handler_ != 0) return;
  monitor_ = g_network_monitor_get_default();
  network_handler_ =
      g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

bool LoadRecovery::on_failed_load(const GError* error, const std::string& failed_uri) {
  const auto reason = failure_reason(error, true);
  if (!reason) return false;
  if (*reason == app::ErrorPageReason::certificate) {
    show_failure(*reason, failed_uri);
    return true;
  }
  watch_network();
  ask_reach(failed_uri, true, error != nullptr ? g_error_copy(error) : nullptr);
  return true;
}

void LoadRecovery::ask_reach(const std::string& uri, bool failed_load, GError* failure) {
  cancel_reach();
  GSocketConnectable* connectable = connectable_for(uri);
  if (connectable == nullptr) {
    // Nothing to ask about: not offline as far as anyone can tell.
    if (failed_load) {
      if (auto reason = failure_reason(failure, true)) show_failure(*reason, uri);
    }
    if (failure != nullptr) g_error_free(failure);
    return;
  }
  reach_cancellable_ = g_cancellable_new();
  auto* query = new ReachQuery{this, G_CANCELLABLE(g_object_ref(reach_cancellable_)), failed_load,
                               failure, uri};
  g_network_monitor_can_reach_async(monitor_, connectable, reach_cancellable_, on_reach_answered,
                                    query);
  g_object_unref(connectable);
}

void LoadRecovery::cancel_reach() {
  if (reach_cancellable_ == nullptr) return;
  g_cancellable_cancel(reach_cancellable_);
  g_clear_object(&reach_cancellable_);
}

void LoadRecovery::on_reach_answered(GObject* monitor, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReachQuery> query(static_cast<ReachQuery*>(data));
  g_autoptr(GError) error = nullptr;
  const bool reachable =
      g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(monitor), result, &error) != FALSE;
  const bool dropped = g_cancellable_is_cancelled(query->cancellable);
  g_object_unref(query->cancellable);
  g_autoptr(GError) failure = query->failure;
  if (dropped) return;
  LoadRecovery* self = query->self;
  g_clear_object(&self->reach_cancellable_);
  try {
    if (query->failed_load) {
      // The answer for a failed load: the page, with the reason the answer gives.
      if (auto reason = failure_reason(failure, reachable)) self->show_failure(*reason, query->uri);
      return;
    }
    // The answer after a network change: the site is back within reach.
    if (reachable) self->retry_now();
  } catch (...) {
  }
}

void LoadRecovery::show_failure(app::ErrorPageReason reason, const std::string& failed_uri) {
  cancel_timer();
  cancel_reach();
  watch_network();
  load_failed_ = true;
  reason_ = reason;
  const app::NavigationDecision verdict =
      app::decide_navigation(failed_uri, {.main_frame = true}, home_host_);
  retry_uri_ = verdict.outcome == app::NavigationOutcome::allow ? failed_uri : home_href_;

  std::optional<std::chrono::seconds> retry_in;
  if (reason == app::ErrorPageReason::offline) {
    retry_in = kOfflineRetry;
  } else if (reason != app::ErrorPageReason::certificate) {
    retry_in = backoff_.next();
  }
  if (retry_in) {
    retry_timer_ = g_timeout_add_seconds(static_cast<guint>(retry_in->count()), on_retry_due, this);
  }
  log_failure(reason, failed_uri, retry_in);
  const std::string html = app::error_page_html({.reason = reason,
                                                 .address = failed_uri,
                                                 .retry_href = retry_uri_,
                                                 .retry_in = retry_in,
                                                 .icon_src = icon_src_});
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
      // A new load: a question about an earlier one no longer matters.
      cancel_reach();
      // Any load but the local page's own: the page is left.
      if (state_ == State::page_shown) leave_page();
      load_failed_ = false;
      break;
    case WEBKIT_LOAD_FINISHED:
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

void LoadRecovery::on_network_changed(GNetworkMonitor*, gboolean, gpointer data) {
  auto* self = static_cast<LoadRecovery*>(data);
  try {
    // Whatever the network as a whole does, what counts is whether the site is in reach.
    if (self->state_ == State::idle || !self->reason_ ||
        *self->reason_ == app::ErrorPageReason::certificate || self->retry_uri_.empty() ||
        self->reach_cancellable_ != nullptr) {
      return;
    }
    self->ask_reach(self->retry_uri_, false, nullptr);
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
