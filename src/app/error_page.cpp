/*
 * Builds the local error page as one HTML string and hands out the delays between retries. The
 * page builder picks fixed wording by reason, then appends the optional parts in page order: icon,
 * address, offline note and countdown. The caller's texts pass through the escaping helper, while
 * the wording goes in as it stands. The countdown only displays the seconds it is given; the
 * backoff keeps its own count, and nothing here connects the two.
 */
#include "app/error_page.h"

#include <array>

namespace app {

namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so an ampersand added here is not escaped again: "<" gives "&lt;",
  // not "&amp;lt;".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Both kinds of quote are replaced because the result also goes inside quoted attributes.
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The views point at string literals, so they stay valid after the call. The texts are appended
// unescaped and must hold no markup characters.
struct Wording {
  std::string_view heading;
  std::string_view sentence;
  std::string_view button;
};

Wording wording(ErrorPageReason reason) {
  switch (reason) {
    case ErrorPageReason::offline:
      return {"You are offline",
              "The site could not be reached because this computer is not connected to a "
              "network.",
              "Try again"};
    case ErrorPageReason::host_not_found:
      return {"The site could not be reached",
              "The site could not be reached because its address could not be found.", "Try again"};
    case ErrorPageReason::no_answer:
      return {"The site could not be reached",
              "The site could not be reached because it did not answer.", "Try again"};
    case ErrorPageReason::certificate:
      return {"The connection is not secure",
              "The site could not be reached because its security certificate is not valid.",
              "Try again"};
    case ErrorPageReason::crashed:
      return {"The page stopped working", "The page crashed twice in a row.", "Reload"};
  }
  // Reached only by a value outside the enumerators, which still gets a usable page.
  return {"The site could not be reached", "The site could not be reached.", "Try again"};
}

// The countdown is drawn by a style animation of an integer property, so the page needs no
// script to count.
std::string countdown(std::chrono::seconds seconds) {
  // Registering the property as an integer is what lets the animation step through whole numbers.
  // With 5 seconds, it runs from 5 to 0 in 5 s, and "forwards" keeps the 0 on show afterwards.
  const std::string n = std::to_string(seconds.count());
  return "<style>@property --left{syntax:'<integer>';inherits:false;initial-value:0}"
         "@keyframes count{from{--left:" +
         n + "}to{--left:0}}.countdown{animation:count " + n +
         "s linear forwards;counter-reset:left var(--left)}"
         ".countdown::before{content:counter(left)}</style>"
         "<p class=\"retry\" id=\"retry\">Trying again in <span class=\"countdown\" "
         "data-seconds=\"" +
         n + "\"></span> seconds.</p>";
}

}  // namespace

std::string error_page_html(const ErrorPage& page) {
  const Wording words = wording(page.reason);
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta name=\"color-scheme\" content=\"light dark\"><title>Lumora</title>"
      "<style>:root{color-scheme:light dark;--fg:#2e2e33;--muted:#6b6b75;--bg:#fafafb;"
      "--accent:#5b3cc4;--on-accent:#fff}"
      "@media (prefers-color-scheme:dark){:root{--fg:#ededf0;--muted:#a3a3ad;--bg:#1e1e22;"
      "--accent:#a993f5;--on-accent:#1e1e22}}"
      "html{background:var(--bg);color:var(--fg)}"
      "body{font-family:sans-serif;margin:4em auto;max-width:34em;padding:0 1.5em;"
      "line-height:1.45}"
      ".product{display:flex;align-items:center;gap:.6em;color:var(--muted)}"
      ".product img{width:32px;height:32px}"
      "h1{font-size:1.5em;margin:1em 0 .5em}"
      ".address{font-family:monospace;color:var(--muted);word-break:break-all}"
      "a.button{display:inline-block;margin-top:1em;padding:.5em 1.2em;border-radius:6px;"
      "background:var(--accent);color:var(--on-accent);text-decoration:none}"
      "</style></head><body><div class=\"product\">";
  if (!page.icon_src.empty()) {
    html += "<img alt=\"\" src=\"" + escape_html(page.icon_src) + "\">";
  }
  html += "<span>Lumora</span></div><h1>";
  html += words.heading;
  html += "</h1><p id=\"reason\">";
  html += words.sentence;
  html += "</p>";
  if (!page.address.empty()) {
    html += "<p class=\"address\" id=\"address\">" + escape_html(page.address) + "</p>";
  }
  if (page.reason == ErrorPageReason::offline) {
    html += "<p id=\"online\">Lumora will try again when you are back online.</p>";
  }
  if (page.retry_in) html += countdown(*page.retry_in);
  html += "<p><a class=\"button\" id=\"again\" href=\"" + escape_html(page.retry_href) + "\">";
  html += words.button;
  html += "</a></p></body></html>\n";
  return html;
}

std::chrono::seconds RetryBackoff::next() {
  static constexpr std::array<std::chrono::seconds, 4> kDelays{
      std::chrono::seconds{5}, std::chrono::seconds{10}, std::chrono::seconds{30},
      std::chrono::seconds{60}};
  // The first four calls use indexes 0 to 3 and give 5, 10, 30 and 60 s. The count then rests at
  // 4, so later calls take index 3 and the count cannot wrap round. That 3 must follow the table's
  // length.
  const std::chrono::seconds delay = kDelays[attempt_ < kDelays.size() ? attempt_ : 3];
  if (attempt_ < kDelays.size()) ++attempt_;
  return delay;
}

}  // namespace app
