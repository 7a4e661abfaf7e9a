#include "app/crash_recovery.h"

namespace app {

CrashAction CrashRecovery::on_crash(Clock::time_point now) {
  if (last_reload_ && now - *last_reload_ < kRepeatWindow) {
    last_reload_.reset();
    return CrashAction::ShowErrorPage;
  }
  last_reload_ = now;
  return CrashAction::ReloadHome;
}

namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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

}  // namespace

std::string crash_page_html(std::string_view home_href) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Lumora</title>"
         "<style>body{font-family:sans-serif;margin:4em auto;max-width:32em;color:#333}"
         "a{color:#5b3cc4}</style></head><body>"
         "<h1>The page stopped working</h1>"
         "<p>The page crashed twice in a row.</p>"
         "<p><a href=\"" +
         escape_html(home_href) + "\">Reload</a></p></body></html>\n";
}

}  // namespace app
