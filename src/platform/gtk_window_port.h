// The window and webview groups' port over the registry and GDK/GTK. Each query is answered
// on the GUI thread (the calling worker waits for it); the desktop's theme is the shell's
// one value (platform/desktop_theme.h), answered there without waiting on the bus.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "commands/window_port.h"
#include "platform/desktop_theme.h"
#include "platform/gui.h"
#include "platform/registry.h"

namespace platform {

// `registry`, `gui` and `theme` must outlive the port (they live as long as the process).
std::shared_ptr<commands::WindowPort> make_window_port(Registry& registry, Gui& gui,
                                                       DesktopTheme& theme);

// Window geometry as the window queries, the window's events and its pop-ups all see it, in
// logical pixels. On Wayland GTK draws the title bar and an invisible shadow margin into the
// toplevel surface itself, so that surface is larger than what the user sees as the window.

// Whether the window is shown by a Wayland compositor, which tells a client no global
// positions.
bool on_wayland(GtkWidget* widget);

// The client area: the rectangle the window's content (the web view, and the menu bar when
// there is one) fills, in the coordinates of the toplevel's native window.
GdkRectangle client_area(GtkWindow* window);

// The title bar the toolkit draws itself when it is shown, in the same coordinates; nullopt
// when the window system draws it (or there is none).
std::optional<GdkRectangle> drawn_title_bar(GtkWindow* window);

}  // namespace platform
