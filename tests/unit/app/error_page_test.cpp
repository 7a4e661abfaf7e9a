/*
 * Checks the HTML of the error page by searching it for fragments, and the delays that
 * RetryBackoff hands out between attempts. The page helper fills an app::ErrorPage,
 * app::error_page_html renders it, and has looks for text in the result. The crash page comes from
 * a separate function and is compared with an ordinary error page to show that both share the same
 * opening part.
 */
#include "app/error_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/crash_recovery.h"

namespace {

using app::ErrorPageReason;
using namespace std::chrono_literals;

// Leaves retry_in at its default, which the countdown test relies on as the case with no retry
// planned.
app::ErrorPage page(ErrorPageReason reason, std::string address, std::string retry_href,
                    std::string icon_src = {}) {
  app::ErrorPage out;
  out.reason = reason;
  out.address = std::move(address);
  out.retry_href = std::move(retry_href);
  out.icon_src = std::move(icon_src);
  return out;
}

bool has(const std::string& html, std::string_view text) {
  return html.find(text) != std::string::npos;
}

TEST(ErrorPage, EachReasonHasItsSentenceAndOnlyTheNetworkCasePromisesToWait) {
  struct Case {
    ErrorPageReason reason;
    std::string_view sentence;
    std::string_view button;
  };
  const std::vector<Case> cases{
      {ErrorPageReason::offline, "not connected to a network", "Try again"},
      {ErrorPageReason::host_not_found, "its address could not be found", "Try again"},
      {ErrorPageReason::no_answer, "it did not answer", "Try again"},
      {ErrorPageReason::certificate, "security certificate is not valid", "Try again"},
      {ErrorPageReason::crashed, "crashed twice in a row", "Reload"},
  };
  for (const Case& c : cases) {
    const std::string html = app::error_page_html(
        page(c.reason, "https://zoduviredez.com/a", "https://zoduviredez.com/a"));
    SCOPED_TRACE(html);
    EXPECT_TRUE(has(html, c.sentence));
    // The surrounding ">" and "</a>" make this match the complete link label, not a word somewhere
    // in the text.
    EXPECT_TRUE(has(html, std::string(">") + std::string(c.button) + "</a>"));
    EXPECT_TRUE(has(html, ">https://zoduviredez.com/a</p>"));
    // An equality of two flags: the sentence must be present for offline and absent for the other
    // reasons.
    EXPECT_EQ(has(html, "try again when you are back online"),
              c.reason == ErrorPageReason::offline);
    // Nothing that runs or offers to go on past a bad certificate.
    EXPECT_FALSE(has(html, "<script"));
    EXPECT_FALSE(has(html, "onclick"));
    // The first letter is left out so that both "Continue" and "continue" are caught.
    EXPECT_FALSE(has(html, "ontinue"));
    EXPECT_TRUE(has(html, "prefers-color-scheme:dark"));
  }
}

TEST(ErrorPage, EscapesTheAddressTheLinkAndTheIcon) {
  // Each of the three fields carries a quote, because the link and the icon land inside
  // attributes. Unescaped, the retry link would close its href and open a script element.
  const std::string html = app::error_page_html(
      page(ErrorPageReason::no_answer, "http://x/<b>&\"'", "http://x/\"><script>", "data:\"x"));
  EXPECT_TRUE(has(html, ">http://x/&lt;b&gt;&amp;&quot;&#39;</p>")) << html;
  EXPECT_TRUE(has(html, "href=\"http://x/&quot;&gt;&lt;script&gt;\"")) << html;
  EXPECT_TRUE(has(html, "src=\"data:&quot;x\"")) << html;
  EXPECT_FALSE(has(html, "<script"));
}

TEST(ErrorPage, CountdownOnlyWhenARetryIsPlanned) {
  const app::ErrorPage base = page(ErrorPageReason::no_answer, "", "http://x/");
  EXPECT_FALSE(has(app::error_page_html(base), "Trying again in"));
  // A copy that differs from base in retry_in alone, so the countdown can come from nothing else.
  app::ErrorPage planned = base;
  planned.retry_in = 30s;
  const std::string html = app::error_page_html(planned);
  EXPECT_TRUE(has(html, "Trying again in")) << html;
  // The 30 seconds appear twice, in this data attribute and as the starting value of the style's
  // counter below, and the two must agree.
  EXPECT_TRUE(has(html, "data-seconds=\"30\"")) << html;
  EXPECT_TRUE(has(html, "from{--left:30}")) << html;
}

TEST(ErrorPage, CrashPageIsTheSamePageWithItsOwnMessage) {
  const std::string crash = app::crash_page_html("http://x/home", "data:image/png;base64,AA");
  // Built with the same link and icon as the crash page, so the parts before the heading have no
  // reason to differ. If the heading tag were missing from both, find would return npos and the
  // entire pages would be compared.
  const std::string failed = app::error_page_html(
      page(ErrorPageReason::no_answer, "", "http://x/home", "data:image/png;base64,AA"));
  // Everything up to the heading (styles, icon, product name) is shared.
  EXPECT_EQ(crash.substr(0, crash.find("<h1>")), failed.substr(0, failed.find("<h1>")));
  EXPECT_TRUE(has(crash, "The page stopped working"));
}

TEST(RetryBackoff, FiveTenThirtyThenEveryMinuteUntilReset) {
  app::RetryBackoff backoff;
  // The last step repeats: after 5, 10 and 30 seconds the delay stays at 60.
  const std::vector<std::chrono::seconds> expected{5s, 10s, 30s, 60s, 60s, 60s};
  for (auto delay : expected) EXPECT_EQ(backoff.next(), delay);
  backoff.reset();
  // Two values are read after the reset to show that the sequence restarts from its beginning and
  // moves on again.
  EXPECT_EQ(backoff.next(), 5s);
  EXPECT_EQ(backoff.next(), 10s);
}

}  // namespace
