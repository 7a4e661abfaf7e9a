#include "app/crash_recovery.h"

#include <gtest/gtest.h>

namespace {

using app::CrashAction;
using namespace std::chrono_literals;

TEST(CrashRecovery, ReloadsOncePerCrashAndStopsLooping) {
  app::CrashRecovery recovery;
  const auto t0 = app::CrashRecovery::Clock::time_point{} + 1000s;
  EXPECT_EQ(recovery.on_crash(t0), CrashAction::ReloadHome);
  // Crashing again soon after the reload: the error page, not another reload.
  EXPECT_EQ(recovery.on_crash(t0 + 4999ms), CrashAction::ShowErrorPage);
  // The user's reload from the error page gets a fresh chance.
  EXPECT_EQ(recovery.on_crash(t0 + 6s), CrashAction::ReloadHome);
  // Crashes far apart always reload.
  EXPECT_EQ(recovery.on_crash(t0 + 11s), CrashAction::ReloadHome);
  EXPECT_EQ(recovery.on_crash(t0 + 17s), CrashAction::ReloadHome);
  EXPECT_EQ(recovery.on_crash(t0 + 17s + 5s), CrashAction::ReloadHome);
}

TEST(CrashRecovery, ErrorPageLinksHomeWithTheAddressEscaped) {
  const auto html = app::crash_page_html("https://zoduviredez.com/?a=1&b=\"<x>'");
  EXPECT_NE(html.find(">Reload</a>"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://zoduviredez.com/?a=1&amp;b=&quot;&lt;x&gt;&#39;\""),
            std::string::npos)
      << html;
}

}  // namespace
