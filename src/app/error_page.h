// The shell's own local page for when the site cannot be shown: a failed load of the site's
// main frame, or a page that keeps crashing. One page, one look, several messages.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class ErrorPageReason {
  offline,         // the computer has no network
  host_not_found,  // the site's address could not be found
  no_answer,       // the site did not answer
  certificate,     // the site's security certificate is not valid
  crashed,         // the page stopped working, twice in a row
};

struct ErrorPage {
  ErrorPageReason reason = ErrorPageReason::no_answer;
  // The address that was tried, shown as text.
  std::string address;
  // Where "Try again" goes.
  std::string retry_href;
  // When the shell tries again by itself, the seconds until then, counted down on the page.
  std::optional<std::chrono::seconds> retry_in;
  // A data: URL of the product icon; no icon when empty.
  std::string icon_src;
};

// A complete HTML document without any script (it is shown with scripts off, so nothing of
// the site and no bridge can run in it). It follows the desktop's light or dark preference.
// Every text from outside is escaped.
std::string error_page_html(const ErrorPage& page);

// The delays between automatic retries while the network is up and the site does not answer:
// 5 s, 10 s, 30 s, then 60 s for ever, until reset() after a load that worked.
class RetryBackoff {
 public:
  std::chrono::seconds next();
  void reset() { attempt_ = 0; }

 private:
  unsigned attempt_ = 0;
};

}  // namespace app
