// Realising page-built menus in a real window: how long the GUI thread is held by making a
// menu bar (and by building it again after a change) or a pop-up, and what the process grows
// by, for menu shapes at and around the item budget. Prints a table; needs a display.
//
//   xvfb-run build/bench/lumora-bench-menus
#include <gtk/gtk.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "commands/image.h"
#include "commands/menu_group.h"
#include "commands/menu_model.h"
#include "platform/gtk_menu_port.h"
#include "platform/registry.h"

namespace {

using commands::menu::Kind;
using commands::menu::Node;
using commands::menu::NodePtr;
using Clock = std::chrono::steady_clock;

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void settle() {
  // Layout and drawing happen in the turns of the loop after the widgets are made.
  for (int i = 0; i < 3; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(2000);
  }
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

NodePtr item(std::string text) {
  auto node = std::make_shared<Node>(Kind::menu_item, "");
  node->set_text(std::move(text));
  return node;
}

NodePtr submenu_of(std::size_t items, const commands::ImagePtr& icon = nullptr) {
  auto sub = std::make_shared<Node>(Kind::submenu, "");
  sub->set_text("&Sub");
  for (std::size_t i = 0; i < items; ++i) {
    NodePtr child = item("Item &" + std::to_string(i));
    if (icon) {
      child = std::make_shared<Node>(Kind::icon, "");
      child->set_text("Icon");
      child->set_icon(icon);
    }
    sub->append(child);
  }
  return sub;
}

// `submenus` submenus of `each` items.
NodePtr bar_of(std::size_t submenus, std::size_t each, const commands::ImagePtr& icon = nullptr) {
  auto bar = std::make_shared<Node>(Kind::menu, "");
  for (std::size_t i = 0; i < submenus; ++i) bar->append(submenu_of(each, icon));
  return bar;
}

NodePtr flat_bar(std::size_t items) {
  auto bar = std::make_shared<Node>(Kind::menu, "");
  for (std::size_t i = 0; i < items; ++i) bar->append(item("&Top"));
  return bar;
}

// Closes the open pop-ups the way a click elsewhere would; they are destroyed after that.
void close_popups() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t != nullptr; t = t->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(child))
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
  }
  g_list_free(toplevels);
}

struct Shape {
  const char* name;
  std::function<NodePtr()> make;
};

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const app::Context context;
  platform::Registry registry;
  commands::MenuChannels channels;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("content"));
  registry.add_window("main", GTK_WINDOW(window));
  gtk_widget_show_all(window);
  settle();
  platform::GtkMenuPort menus(context, registry, channels);

  // A 1024 x 1024 image: 4 MiB of RGBA.
  auto image = std::make_shared<commands::Image>(bridge::Bytes(1024 * 1024 * 4, 0x7f), 1024, 1024);

  const std::vector<Shape> shapes = {
      {"100 items in one submenu", [] { return bar_of(1, 100); }},
      {"250 items in one submenu", [] { return bar_of(1, 250); }},
      {"250 items side by side in the bar", [] { return flat_bar(250); }},
      {"3000 items: 30 submenus of 99", [] { return bar_of(30, 99); }},
      {"3000 items: 12 submenus of 249", [] { return bar_of(12, 249); }},
      {"250 icon items, one 4 MiB image", [&] { return bar_of(1, 250, image); }},
      {"2988 icon items, one 4 MiB image", [&] { return bar_of(12, 249, image); }},
      {"over: 1000 items side by side in the bar", [] { return flat_bar(1000); }},
      {"over: 20000 items in 40 submenus", [] { return bar_of(40, 499); }},
  };
  std::printf("%-42s %8s %12s %12s %12s %10s\n", "bar", "items", "set (ms)", "rebuild (ms)",
              "popup (ms)", "+RSS (MiB)");
  for (const Shape& shape : shapes) {
    NodePtr bar = shape.make();
    const std::size_t items = commands::menu::realised_items(*bar, 1u << 30);
    const bool fits = commands::check_menu_size(*bar).has_value();
    const double before = resident_mib();
    auto start = Clock::now();
    menus.set_window_menu("main", bar);
    settle();
    const double set_ms = ms_since(start);
    // A change anywhere builds every bar again in the next turn of the loop.
    start = Clock::now();
    bar->children().front()->set_text("&Changed");
    settle();
    const double rebuild_ms = ms_since(start);
    start = Clock::now();
    menus.popup("main", bar->children().front(),
                commands::MenuPoint(commands::PhysicalPoint{5, 5}));
    settle();
    const double popup_ms = ms_since(start);
    close_popups();
    settle();
    const double grown = resident_mib() - before;
    std::printf("%-42s %8zu %12.1f %12.1f %12.1f %10.1f%s\n", shape.name, items, set_ms, rebuild_ms,
                popup_ms, grown, fits ? "" : "  (refused by the page commands)");
    menus.set_window_menu("main", nullptr);
    settle();
  }

  // What the page commands refuse costs only the count.
  NodePtr bottom = std::make_shared<Node>(Kind::submenu, "");
  for (int i = 0; i < 25; ++i) {
    auto up = std::make_shared<Node>(Kind::submenu, "");
    up->append(bottom);
    up->append(bottom);
    bottom = up;
  }
  auto deep = std::make_shared<Node>(Kind::menu, "");
  deep->append(bottom);
  auto start = Clock::now();
  const bool refused = !commands::check_menu_size(*deep).has_value();
  std::printf("\n26-level doubling chain (2^27 - 2 items): %s in %.3f ms\n",
              refused ? "refused" : "ACCEPTED", ms_since(start));
  auto wide = flat_bar(20000);
  start = Clock::now();
  const bool wide_refused = !commands::check_menu_size(*wide).has_value();
  std::printf("20000 items in the bar: %s in %.3f ms\n", wide_refused ? "refused" : "ACCEPTED",
              ms_since(start));
  return 0;
}
