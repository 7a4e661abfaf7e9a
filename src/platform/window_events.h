// Native changes of windows and web views, reported as the shell's built-in events
// (commands/built_in_events.h); the desktop theme's are platform/desktop_theme.h's. GUI thread
// only.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace platform {

class Shell;
struct WebViewRecord;

// A window was made and recorded: emits its creation and, from now on, its size, position,
// focus and scale changes, its close requests (which may be held, see
// BuiltInEvents::close_requested) and its destruction.
void on_window_created(Shell& shell, GtkWindow* window, std::string_view label);

// A web view was made, recorded and given its file-drop handlers: emits its creation, and
// files dragged onto it from now on (it fills its window, so they go to the window's label).
void on_web_view_created(Shell& shell, WebViewRecord& record);

}  // namespace platform
