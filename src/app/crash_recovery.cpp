/*
 * Picks a reload or the local error page by the time since the last reload, and fills in that
 * page's fields.
 */
#include "app/crash_recovery.h"

#include <utility>

#include "app/error_page.h"

namespace app {

CrashAction CrashRecovery::on_crash(Clock::time_point now) {
  // The comparison is strict, so a crash exactly five seconds after the reload still reloads.
  if (last_reload_ && now - *last_reload_ < kRepeatWindow) {
    last_reload_.reset();
    return CrashAction::ShowErrorPage;
  }
  last_reload_ = now;
  return CrashAction::ReloadHome;
}

std::string crash_page_html(std::string_view home_href, std::string icon_src) {
  return error_page_html({.reason = ErrorPageReason::crashed,
                          .address = {},
                          .retry_href = std::string(home_href),
                          .retry_in = std::nullopt,
                          .icon_src = std::move(icon_src)});
}

}  // namespace app
