// The web view's local page for a failed main-frame load of the site, and the retries that
// bring the site back by themselves.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/error_page.h"

namespace platform {

// Why a failed main-frame load gets the local page; nullopt for loads that get none: those
// the user or the page cancelled, those the navigation handler refused, and downloads.
// `site_reachable` is the network monitor's answer for the failed address.
std::optional<app::ErrorPageReason> failure_reason(const GError* error, bool site_reachable);

// Owned by the web view's record, so it goes with the widget. GUI thread only.
//
// The page is the failed address's alternate content with scripts switched off for the web
// view, so no script of the site and no bridge script can run while it shows; scripts are
// switched on again before any other load of the web view starts. Whether the computer is
// offline is the network monitor's answer for the site's own address (so a site on loopback
// or the local network counts as reachable without a default route), asked when a load
// fails. While the site is reachable and does not answer, retries follow app::RetryBackoff;
// while the monitor says it is not, a slow retry every 60 s goes on all the same (a monitor
// can be wrong); either is counted down on the page. When the monitor reports a network
// change and then says the site is reachable, the retry is at once (the monitor is listened
// to from the first failure on: before it, a change means nothing here). A certificate error
// is never retried by itself. A retry loads the failed address when it is on the site's
// host, else the home URL.
class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* web_view, std::string home_href, std::optional<std::string> home_host,
               std::string icon_src);
  ~LoadRecovery();
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;

  // A main-frame load of `failed_uri` failed with `error`. False when it gets no local page
  // (see failure_reason); else the page follows once the monitor has answered for the site.
  bool on_failed_load(const GError* error, const std::string& failed_uri);
  // The main-frame load of `failed_uri` failed for `reason`.
  void show_failure(app::ErrorPageReason reason, const std::string& failed_uri);
  // A main-frame load failed, whether or not it gets the page.
  void note_failed_load() { load_failed_ = true; }
  // The local page is loading or showing.
  bool showing() const { return state_ != State::idle; }
  // Loads the retry address now, as "Try again" does.
  void retry_now();
  // A navigation away from the shown local page was allowed: scripts go back on before it
  // loads.
  void leave_page();
  void on_load_changed(WebKitLoadEvent event);
  const std::string& icon_src() const { return icon_src_; }

 private:
  enum class State { idle, page_pending, page_shown };

  struct ReachQuery;

  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static void on_reach_answered(GObject* monitor, GAsyncResult* result, gpointer query);
  static gboolean on_retry_due(gpointer self);
  void watch_network();
  // Asks the monitor whether `uri`'s host can be reached, for a failed load (whose error it
  // takes) or after a network change; a newer question or a new load drops the one before.
  void ask_reach(const std::string& uri, bool failed_load, GError* failure);
  void cancel_reach();
  void cancel_timer();
  void set_scripts(bool on);

  WebKitWebView* web_view_;  // not held: this object goes with the widget's record
  std::string home_href_;
  std::optional<std::string> home_host_;
  std::string icon_src_;
  // The process's default monitor, never freed; null until the first failure.
  GNetworkMonitor* monitor_ = nullptr;
  gulong network_handler_ = 0;
  guint retry_timer_ = 0;
  GCancellable* reach_cancellable_ = nullptr;  // the question still unanswered, held
  State state_ = State::idle;
  bool load_failed_ = false;
  std::optional<app::ErrorPageReason> reason_;
  std::string retry_uri_;
  app::RetryBackoff backoff_;
};

}  // namespace platform
