/*
 * Puts up the application's window and fills it with a web view, going through the shell's
 * registry. The window is configured, given its icon and registered before the web view is made
 * for it. The record that comes back supplies the widget to focus and is what the first load works
 * on. Failures return as text, and a half-built window is destroyed first.
 */
#include "platform/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "app/context.h"
#include "platform/content_rules.h"
#include "platform/gobject_ptr.h"
#include "platform/shell.h"
#include "platform/web_context.h"
#include "platform/web_view.h"
#include "platform/window_events.h"

namespace platform {

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;

}  // namespace

std::expected<void, std::string> create_main_window(GtkApplication* application, Shell& shell,
                                                    const url::Url& home_url,
                                                    std::optional<std::string> home_host,
                                                    const std::filesystem::path& data_directory) {
  const app::Context& context = shell.context();
  // Checked before anything is made, so this return has nothing to undo.
  if (shell.registry().find_window(kMainLabel) != nullptr) {
    return std::unexpected(std::string("a window with label `main` already exists"));
  }

  const GObjectPtr<WebKitWebContext> web_context = create_web_context(shell, data_directory);

  GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window_widget == nullptr) return std::unexpected(std::string("failed to create window"));
  GtkWindow* window = GTK_WINDOW(window_widget);
  gtk_window_set_title(window, "Lumora");
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  // Only the minimum size is flagged below, so GTK ignores the zeroed remaining fields.
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);

  // Rows are packed RGBA, four bytes a pixel: an icon 32 pixels wide has a row stride of 128
  // bytes.
  const app::Icon icon = context.default_window_icon();
  // The pixels are static, so the pixbuf may point at them without a copy.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());

  gtk_application_add_window(application, window);
  shell.registry().add_window(kMainLabel, window);
  on_window_created(shell, window, kMainLabel);

  auto record =
      create_web_view(shell, window, kMainLabel, kMainLabel, web_context.get(), home_url,
                      std::move(home_host), std::string(context.default_window_icon_data_url()));
  // Destroying the window also removes its registry record, so the label is free again.
  if (!record) {
    gtk_widget_destroy(window_widget);
    return std::unexpected(std::move(record.error()));
  }
  GtkWidget* web_view_widget = GTK_WIDGET((*record)->web_view);

  gtk_widget_show_all(window_widget);
  gtk_window_present(window);
  gtk_widget_grab_focus(web_view_widget);

  // Comes last, so the window is already shown and the web view focused when loading begins.
  load_home_page(shell, **record, data_directory);
  return {};
}

}  // namespace platform
