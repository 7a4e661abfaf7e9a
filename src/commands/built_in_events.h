// The events the shell itself emits when a window or web view changes: their names, their
// payloads and whom they reach. The native layer reports what happened; sizes and positions
// come in physical pixels.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events.h"
#include "commands/theme.h"

namespace commands {

namespace event_names {
inline constexpr std::string_view kResize = "shell://resize";
inline constexpr std::string_view kMove = "shell://move";
inline constexpr std::string_view kCloseRequested = "shell://close-requested";
inline constexpr std::string_view kDestroyed = "shell://destroyed";
inline constexpr std::string_view kFocus = "shell://focus";
inline constexpr std::string_view kBlur = "shell://blur";
inline constexpr std::string_view kScaleChange = "shell://scale-change";
inline constexpr std::string_view kThemeChanged = "shell://theme-changed";
inline constexpr std::string_view kDragEnter = "shell://drag-enter";
inline constexpr std::string_view kDragOver = "shell://drag-over";
inline constexpr std::string_view kDragDrop = "shell://drag-drop";
inline constexpr std::string_view kDragLeave = "shell://drag-leave";
inline constexpr std::string_view kWindowCreated = "shell://window-created";
inline constexpr std::string_view kWebviewCreated = "shell://webview-created";
}  // namespace event_names

struct FileDragEvent {
  enum class Kind { enter, over, drop, leave };
  Kind kind = Kind::enter;
  std::vector<std::string> paths;  // enter and drop
  double x = 0;                    // physical pixels in the web view (not for leave)
  double y = 0;
};

class BuiltInEvents {
 public:
  explicit BuiltInEvents(bridge::EventSink& sink) : sink_(sink) {}

  void window_created(std::string_view label);
  void webview_created(std::string_view label);
  void resized(std::string_view window, std::uint32_t width, std::uint32_t height);
  void moved(std::string_view window, std::int32_t x, std::int32_t y);
  void focused(std::string_view window);
  void blurred(std::string_view window);
  void scale_changed(std::string_view window, double scale_factor, std::uint32_t width,
                     std::uint32_t height);
  void theme_changed(std::string_view window, Theme theme);
  // Files dragged onto the web view that fills `window`: they go to the window's label in any
  // form.
  void file_drag(std::string_view window, const FileDragEvent& drag);

  // The user or the system asks to close the window; true when it may close. A page that
  // listens as the window holds the first request (it is told, and can save its state), but
  // the site has no command that closes a window, so a second request while the first is
  // held closes it: a page cannot keep the user from closing the window.
  bool close_requested(std::string_view window);
  void destroyed(std::string_view window);

 private:
  bridge::EventSink& sink_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> held_;  // windows whose close request is held
};

}  // namespace commands
