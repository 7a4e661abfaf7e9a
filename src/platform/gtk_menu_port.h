// Native menus over GTK 3: menu bars above a window's web view and context menus, each
// realised from the menu model. A node may sit in several menus, so every bar and pop-up
// builds its own widgets; after a change to the model every bar is built again (once per
// turn of the main loop). An image is drawn from one surface, made once and shared by every
// item that shows it. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "commands/menu_group.h"
#include "platform/gui.h"
#include "platform/registry.h"

namespace platform {

class GtkMenuPort final : public commands::MenuPort {
 public:
  // `gui` hands pool commands' work to the GUI thread; a program without one runs every task
  // at once, on its only thread.
  GtkMenuPort(const app::Context& context, Registry& registry, commands::MenuChannels& channels,
              Gui* gui = nullptr);
  GtkMenuPort(const GtkMenuPort&) = delete;
  GtkMenuPort& operator=(const GtkMenuPort&) = delete;

  void post(bridge::Task task) override;
  bool has_window(std::string_view window_label) override;
  commands::menu::NodePtr set_window_menu(std::string_view window_label,
                                          commands::menu::NodePtr menu) override;
  commands::menu::NodePtr set_app_menu(commands::menu::NodePtr menu) override;
  void popup(std::string_view window_label, commands::menu::NodePtr menu,
             std::optional<commands::MenuPoint> at) override;
  std::vector<commands::menu::NodePtr> shown_menus() override;

  // What a realised item does when the user activates it.
  void activated(const commands::menu::NodePtr& node, GtkWindow* window);

 private:
  struct Bar {
    GtkWidget* bar = nullptr;  // owned by the window's widget tree
    GtkAccelGroup* accel = nullptr;
    commands::menu::NodePtr own;
  };

  Bar& bar_of(GtkWindow* window);
  void rebuild_later();
  void rebuild();
  void fill(GtkMenuShell* shell, const commands::menu::Node& menu, GtkWindow* window,
            GtkAccelGroup* accel, int depth);
  GtkWidget* realise(const commands::menu::NodePtr& node, GtkWindow* window, GtkAccelGroup* accel,
                     int depth);
  void perform(commands::menu::Predefined action, const commands::menu::Node& node,
               GtkWindow* window);
  static void forget_window(GtkWidget* window, gpointer self);
  // The image as drawn, made once and shared by every item that shows it; null when the image
  // cannot be an icon.
  cairo_surface_t* icon_surface(const commands::ImagePtr& image);
  void forget_unused_icons();

  const app::Context& context_;
  Gui* gui_;
  Registry& registry_;
  commands::MenuChannels& channels_;
  std::map<GtkWindow*, Bar> bars_;
  commands::menu::NodePtr app_menu_;
  bool rebuild_pending_ = false;
  struct SharedIcon {
    std::weak_ptr<const commands::Image> image;
    std::shared_ptr<cairo_surface_t> surface;  // null: the image cannot be an icon
  };
  std::map<const commands::Image*, SharedIcon> icons_;
};

}  // namespace platform
