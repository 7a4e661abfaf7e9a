#include "commands/built_in_events.h"

#include <nlohmann/json.hpp>

namespace commands {

namespace names = event_names;
using bridge::Route;
// Members in the order the events' payloads are documented in.
using json = nlohmann::ordered_json;

namespace {

Route window_route(std::string_view window) { return Route::window(std::string(window)); }

}  // namespace

void BuiltInEvents::window_created(std::string_view label) {
  sink_.emit(names::kWindowCreated, Route::all(), json{{"label", label}});
}

void BuiltInEvents::webview_created(std::string_view label) {
  sink_.emit(names::kWebviewCreated, Route::all(), json{{"label", label}});
}

void BuiltInEvents::resized(std::string_view window, std::uint32_t width, std::uint32_t height) {
  sink_.emit(names::kResize, window_route(window), json{{"width", width}, {"height", height}});
}

void BuiltInEvents::moved(std::string_view window, std::int32_t x, std::int32_t y) {
  sink_.emit(names::kMove, window_route(window), json{{"x", x}, {"y", y}});
}

void BuiltInEvents::focused(std::string_view window) {
  sink_.emit(names::kFocus, window_route(window), nullptr);
}

void BuiltInEvents::blurred(std::string_view window) {
  sink_.emit(names::kBlur, window_route(window), nullptr);
}

void BuiltInEvents::scale_changed(std::string_view window, double scale_factor, std::uint32_t width,
                                  std::uint32_t height) {
  sink_.emit(names::kScaleChange, window_route(window),
             json{{"scaleFactor", scale_factor}, {"size", {{"width", width}, {"height", height}}}});
}

void BuiltInEvents::theme_changed(std::string_view window, Theme theme) {
  sink_.emit(names::kThemeChanged, window_route(window), theme_text(theme));
}

void BuiltInEvents::file_drag(std::string_view window, const FileDragEvent& drag) {
  // Unlike the other window events, which use a window route, this one matches the label whatever
  // kind of target the listener registered as.
  const Route route = Route::to(bridge::EventTarget::any_label(std::string(window)));
  const json position = {{"x", drag.x}, {"y", drag.y}};
  switch (drag.kind) {
    case FileDragEvent::Kind::enter:
      sink_.emit(names::kDragEnter, route, json{{"paths", drag.paths}, {"position", position}});
      break;
    case FileDragEvent::Kind::over:
      sink_.emit(names::kDragOver, route, json{{"position", position}});
      break;
    case FileDragEvent::Kind::drop:
      sink_.emit(names::kDragDrop, route, json{{"paths", drag.paths}, {"position", position}});
      break;
    case FileDragEvent::Kind::leave:
      sink_.emit(names::kDragLeave, route, nullptr);
      break;
  }
}

bool BuiltInEvents::close_requested(std::string_view window) {
  // The search comes before the event, so a listener the event's own delivery adds or
  // removes does not decide this request.
  const bool page_holds = sink_.window_listens(names::kCloseRequested, window);
  // Closing is the default; the answer turns false when a page listens and no earlier request is
  // held. The mark stays after the second request, so further requests are also allowed until
  // destroyed clears it.
  bool may_close = true;
  {
    std::lock_guard lock(mutex_);
    if (page_holds && !held_.contains(window)) {
      held_.emplace(window);
      may_close = false;
    }
  }
  // Sent for each request, whether or not the window may close. The lock is already released, so a
  // delivery that calls back into this object does not block on the non-recursive mutex.
  sink_.emit(names::kCloseRequested, window_route(window), nullptr);
  return may_close;
}

void BuiltInEvents::destroyed(std::string_view window) {
  {
    std::lock_guard lock(mutex_);
    // Forgetting the mark gives a later window with the same label its own first hold.
    if (const auto found = held_.find(window); found != held_.end()) held_.erase(found);
  }
  sink_.emit(names::kDestroyed, window_route(window), nullptr);
}

}  // namespace commands
