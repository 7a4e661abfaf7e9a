// What the window does when its web process dies: go home again, but not in a loop.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class CrashAction { ReloadHome, ShowErrorPage };

// Each crash reloads the home URL, unless the previous crash was handled by a reload less
// than five seconds earlier: then the site is probably what kills the process, so a local
// error page with a "Reload" link is shown instead. After the error page the next crash
// reloads again.
class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRepeatWindow{5};

  CrashAction on_crash(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_reload_;
};

// The local error page shown after repeated crashes, with a "Reload" link to `home_href`
// (escaped for HTML); `icon_src` as in app::ErrorPage.
std::string crash_page_html(std::string_view home_href, std::string icon_src = {});

}  // namespace app
