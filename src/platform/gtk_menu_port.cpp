#include "platform/gtk_menu_port.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/gtk_window_port.h"

namespace platform {

namespace {

using commands::menu::Kind;
using commands::menu::Node;
using commands::menu::NodePtr;
using commands::menu::Predefined;

// A menu put inside itself would be realised without end.
constexpr int kMaxDepth = 32;

// What an item's activation needs; freed with the item's widget.
struct ItemLink {
  GtkMenuPort* menus;
  NodePtr node;
  GtkWindow* window;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  try {
    // Copies: an action may end the widget, and with it the link, before the click is sent.
    auto* link = static_cast<ItemLink*>(data);
    GtkMenuPort* menus = link->menus;
    const NodePtr node = link->node;
    menus->activated(node, link->window);
  } catch (...) {
  }
}

void free_link(gpointer data, GClosure*) { delete static_cast<ItemLink*>(data); }

guint keyval_of(const std::string& key) {
  static const std::pair<std::string_view, const char*> kNamed[] = {
      {"Enter", "Return"},   {"Space", "space"},         {"Tab", "Tab"},
      {"Escape", "Escape"},  {"Backspace", "BackSpace"}, {"Delete", "Delete"},
      {"Insert", "Insert"},  {"Home", "Home"},           {"End", "End"},
      {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},  {"Up", "Up"},
      {"Down", "Down"},      {"Left", "Left"},           {"Right", "Right"},
  };
  for (const auto& [name, gdk] : kNamed)
    if (key == name) return gdk_keyval_from_name(gdk);
  if (key.size() > 1 && key[0] == 'F') return gdk_keyval_from_name(key.c_str());
  if (key.size() == 1) {
    return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key[0])));
  }
  return 0;
}

GdkModifierType modifiers_of(std::uint8_t modifiers) {
  int out = 0;
  if (modifiers & commands::menu::kShift) out |= GDK_SHIFT_MASK;
  if (modifiers & commands::menu::kControl) out |= GDK_CONTROL_MASK;
  if (modifiers & commands::menu::kAlt) out |= GDK_MOD1_MASK;
  if (modifiers & commands::menu::kSuper) out |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(out);
}

GObjectPtr<GdkPixbuf> pixbuf_of(const commands::Image& image) {
  auto pixels = commands::icon_pixels(image);
  if (!pixels) return {};
  g_autoptr(GBytes) bytes = g_bytes_new(pixels->rgba.data(), pixels->rgba.size());
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(pixels->width),
      static_cast<int>(pixels->height), static_cast<int>(pixels->stride)));
}

// The web view inside a window, for the editing commands.
WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (WebKitWebView* found = web_view_in(GTK_WIDGET(c->data))) return found;
  }
  return nullptr;
}

std::vector<GtkWindow*> application_windows() {
  std::vector<GtkWindow*> out;
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application)) return out;
  for (GList* w = gtk_application_get_windows(GTK_APPLICATION(application)); w != nullptr;
       w = w->next) {
    out.push_back(GTK_WINDOW(w->data));
  }
  return out;
}

// What a pop-up opened by a page's call is given for the input event that opened it: the call
// carries none, and GTK wants one (it warns without) to know the seat whose pointer the menu
// grabs. A press of the seat's pointer on the window, now, stands in for it.
GdkEvent* stand_in_trigger(GdkWindow* window, const GdkRectangle& at) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = at.x;
  event->button.y = at.y;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_event_set_device(event, pointer);
  return event;
}

// The about dialog's logo: the metadata's icon, else the application's own (the default window
// icon), so the dialog never shows the toolkit's missing-image placeholder.
GObjectPtr<GdkPixbuf> about_logo(const commands::menu::AboutMetadata& about,
                                 const app::Icon& application) {
  if (about.icon) {
    if (auto logo = pixbuf_of(*about.icon)) return logo;
  }
  if (application.rgba.empty()) return {};
  // The pixels are static, so the pixbuf may point at them without a copy.
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      application.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(application.width),
      static_cast<int>(application.height), static_cast<int>(application.width * 4), nullptr,
      nullptr));
}

void show_about(const commands::menu::AboutMetadata& about, const app::Icon& application,
                GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(d, about.name->c_str());
  if (about.version) gtk_about_dialog_set_version(d, about.version->c_str());
  if (about.comments) gtk_about_dialog_set_comments(d, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(d, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(d, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(d, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(d, about.website_label->c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const std::string& a : about.authors) authors.push_back(a.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(d, authors.data());
  }
  if (const auto logo = about_logo(about, application)) gtk_about_dialog_set_logo(d, logo.get());
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// The window's pop-up menu while it is open.
constexpr char kOpenPopup[] = "lumora-open-popup";

void close_popup_of(GtkWindow* window) {
  auto* open = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kOpenPopup));
  if (open == nullptr) return;
  g_object_set_data(G_OBJECT(window), kOpenPopup, nullptr);
  // Closed without its deactivation, so nothing else is left to destroy it.
  gtk_menu_popdown(GTK_MENU(open));
  gtk_widget_destroy(open);
}

// A pop-up is gone once it closes (an activation runs before that), and its window has none
// open any more.
void on_popup_deactivate(GtkMenuShell* shell, gpointer) {
  if (GtkWidget* owner = gtk_menu_get_attach_widget(GTK_MENU(shell));
      owner != nullptr && g_object_get_data(G_OBJECT(owner), kOpenPopup) == shell) {
    g_object_set_data(G_OBJECT(owner), kOpenPopup, nullptr);
  }
  g_idle_add(
      [](gpointer data) -> gboolean {
        // The reference taken below.
        const auto widget = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(data));
        gtk_widget_destroy(widget.get());
        return G_SOURCE_REMOVE;
      },
      g_object_ref(shell));
}

}  // namespace

GtkMenuPort::GtkMenuPort(const app::Context& context, Registry& registry,
                         commands::MenuChannels& channels, Gui* gui)
    : context_(context), gui_(gui), registry_(registry), channels_(channels) {
  commands::menu::set_change_listener([this] { rebuild_later(); });
}

void GtkMenuPort::post(bridge::Task task) {
  if (gui_ == nullptr || gui_->on_gui_thread()) {
    task();
  } else {
    gui_->post(std::move(task));
  }
}

bool GtkMenuPort::has_window(std::string_view window_label) {
  return registry_.find_window(window_label) != nullptr;
}

void GtkMenuPort::forget_window(GtkWidget* window, gpointer self) {
  static_cast<GtkMenuPort*>(self)->bars_.erase(GTK_WINDOW(window));
}

// The window's content goes into a vertical box under a menu bar, once.
GtkMenuPort::Bar& GtkMenuPort::bar_of(GtkWindow* window) {
  auto it = bars_.find(window);
  if (it != bars_.end()) return it->second;
  Bar bar;
  bar.bar = gtk_menu_bar_new();
  {
    const auto accel = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window, accel.get());
    bar.accel = accel.get();  // the window holds it from here on
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  gtk_box_pack_start(GTK_BOX(box), bar.bar, FALSE, FALSE, 0);
  if (content != nullptr) {
    // Held while it moves: the window's reference goes with the removal.
    const auto held = GObjectPtr<GtkWidget>::ref(content);
    gtk_container_remove(GTK_CONTAINER(window), content);
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  g_signal_connect(window, "destroy", G_CALLBACK(forget_window), this);
  return bars_.emplace(window, bar).first->second;
}

NodePtr GtkMenuPort::set_window_menu(std::string_view window_label, NodePtr menu) {
  WindowRecord* record = registry_.find_window(window_label);
  if (record == nullptr) return nullptr;
  Bar& bar = bar_of(record->window);
  NodePtr previous = std::exchange(bar.own, std::move(menu));
  rebuild();
  return previous;
}

NodePtr GtkMenuPort::set_app_menu(NodePtr menu) {
  NodePtr previous = std::exchange(app_menu_, std::move(menu));
  rebuild();
  return previous;
}

void GtkMenuPort::rebuild_later() {
  if (rebuild_pending_) return;
  rebuild_pending_ = true;
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* menus = static_cast<GtkMenuPort*>(self);
        menus->rebuild_pending_ = false;
        try {
          menus->rebuild();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

std::vector<NodePtr> GtkMenuPort::shown_menus() {
  std::vector<NodePtr> out;
  for (const auto& [window, bar] : bars_)
    if (bar.own) out.push_back(bar.own);
  if (app_menu_) out.push_back(app_menu_);
  return out;
}

cairo_surface_t* GtkMenuPort::icon_surface(const commands::ImagePtr& image) {
  auto it = icons_.find(image.get());
  if (it != icons_.end() && !it->second.image.expired()) return it->second.surface.get();
  std::shared_ptr<cairo_surface_t> surface;
  if (commands::check_icon(*image)) {
    // The pixbuf only reads the image's bytes on the way to the surface, the one copy kept.
    g_autoptr(GBytes) bytes = g_bytes_new_static(image->rgba().data(), image->rgba().size());
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image->width()),
        static_cast<int>(image->height()), static_cast<int>(image->width() * 4));
    if (cairo_surface_t* made = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr))
      surface.reset(made, cairo_surface_destroy);
  }
  SharedIcon& shared = icons_[image.get()];
  shared = SharedIcon{image, std::move(surface)};
  return shared.surface.get();
}

void GtkMenuPort::forget_unused_icons() {
  std::erase_if(icons_, [](const auto& entry) { return entry.second.image.expired(); });
}

void GtkMenuPort::rebuild() {
  forget_unused_icons();
  // A window opened since the application menu was set gets its bar too.
  if (app_menu_) {
    for (GtkWindow* window : application_windows()) bar_of(window);
  }
  for (auto& [window, bar] : bars_) {
    g_autoptr(GList) old = gtk_container_get_children(GTK_CONTAINER(bar.bar));
    for (GList* c = old; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    const NodePtr& shown = bar.own ? bar.own : app_menu_;
    if (!shown) {
      gtk_widget_hide(bar.bar);
      continue;
    }
    fill(GTK_MENU_SHELL(bar.bar), *shown, window, bar.accel, 0);
    gtk_widget_show_all(bar.bar);
  }
}

void GtkMenuPort::fill(GtkMenuShell* shell, const Node& menu, GtkWindow* window,
                       GtkAccelGroup* accel, int depth) {
  if (depth > kMaxDepth) return;
  for (const NodePtr& child : menu.children()) {
    gtk_menu_shell_append(shell, realise(child, window, accel, depth + 1));
  }
}

GtkWidget* GtkMenuPort::realise(const NodePtr& node, GtkWindow* window, GtkAccelGroup* accel,
                                int depth) {
  const std::string label = commands::menu::mnemonic_label(node->text());
  GtkWidget* item = nullptr;
  switch (node->node_kind()) {
    case Kind::predefined:
      if (node->predefined() == Predefined::separator) return gtk_separator_menu_item_new();
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
      break;
    case Kind::check:
      item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked());
      break;
    case Kind::icon:
    case Kind::submenu: {
      item = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      if (node->icon()) {
        if (cairo_surface_t* surface = icon_surface(node->icon()))
          gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_surface(surface), FALSE, FALSE, 0);
      }
      GtkWidget* text = gtk_accel_label_new("");
      gtk_label_set_text_with_mnemonic(GTK_LABEL(text), label.c_str());
      gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
      gtk_label_set_mnemonic_widget(GTK_LABEL(text), item);
      gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(item), box);
      break;
    }
    case Kind::menu:
    case Kind::menu_item:
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
      break;
  }
  gtk_widget_set_sensitive(item, node->node_kind() == Kind::predefined || node->enabled());
  if (node->has_children()) {
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
    fill(GTK_MENU_SHELL(submenu), *node, window, accel, depth);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (const auto& accelerator = node->accelerator(); accelerator && accel != nullptr) {
    if (guint key = keyval_of(accelerator->key); key != 0) {
      gtk_widget_add_accelerator(item, "activate", accel, key, modifiers_of(accelerator->modifiers),
                                 GTK_ACCEL_VISIBLE);
    }
  }
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                        new ItemLink{this, node, window}, free_link, GConnectFlags(0));
  return item;
}

void GtkMenuPort::activated(const NodePtr& node, GtkWindow* window) {
  if (node->node_kind() == Kind::predefined) {
    perform(node->predefined(), *node, window);
  }
  commands::item_activated(*node, channels_);
}

// Actions without a counterpart here: Services does nothing; HideOthers minimises the other
// windows, ShowAll and BringAllToFront present every window, Hide minimises the window.
void GtkMenuPort::perform(Predefined action, const Node& node, GtkWindow* window) {
  auto edit = [window](const char* command) {
    if (WebKitWebView* view = window ? web_view_in(GTK_WIDGET(window)) : nullptr) {
      webkit_web_view_execute_editing_command(view, command);
    }
  };
  switch (action) {
    case Predefined::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case Predefined::minimize:
    case Predefined::hide:
      if (window != nullptr) gtk_window_iconify(window);
      return;
    case Predefined::maximize:
      if (window == nullptr) return;
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      return;
    case Predefined::fullscreen: {
      if (window == nullptr) return;
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      return;
    }
    case Predefined::hide_others:
      for (GtkWindow* w : application_windows())
        if (w != window) gtk_window_iconify(w);
      return;
    case Predefined::show_all:
    case Predefined::bring_all_to_front:
      for (GtkWindow* w : application_windows()) gtk_window_present(w);
      return;
    case Predefined::close_window:
      if (window != nullptr) gtk_window_close(window);
      return;
    case Predefined::quit:
      for (GtkWindow* w : application_windows()) gtk_window_close(w);
      return;
    case Predefined::about:
      show_about(node.about(), context_.default_window_icon(), window);
      return;
    case Predefined::separator:
    case Predefined::services:
      return;
  }
}

void GtkMenuPort::popup(std::string_view window_label, NodePtr menu,
                        std::optional<commands::MenuPoint> at) {
  WindowRecord* record = registry_.find_window(window_label);
  if (record == nullptr || !menu) return;
  GtkWindow* window = record->window;
  // One pop-up per window: a new one replaces the one still open. A Wayland compositor maps
  // no pop-up whose parent is not the top-most one, and on X11 the first keeps the grab.
  close_popup_of(window);
  GtkWidget* popup = gtk_menu_new();
  // A pop-up has no window accelerators: its items' keys are shown by the bars.
  fill(GTK_MENU_SHELL(popup), *menu, window, nullptr, 0);
  gtk_widget_show_all(popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  g_object_set_data(G_OBJECT(window), kOpenPopup, popup);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (at && gdk != nullptr) {
    GdkRectangle rect{0, 0, 1, 1};
    if (const auto* physical = std::get_if<commands::PhysicalPoint>(&*at)) {
      const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
      rect.x = physical->x / scale;
      rect.y = physical->y / scale;
    } else {
      const auto& logical = std::get<commands::LogicalPoint>(*at);
      rect.x = static_cast<int>(logical.x);
      rect.y = static_cast<int>(logical.y);
    }
    // The point is one of the client area; the native window may hold more around it (the
    // title bar and shadow GTK draws on Wayland).
    const GdkRectangle client = client_area(window);
    rect.x += client.x;
    rect.y += client.y;
    g_autoptr(GdkEvent) current = gtk_get_current_event();
    g_autoptr(GdkEvent) trigger = current != nullptr ? nullptr : stand_in_trigger(gdk, rect);
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, current != nullptr ? current : trigger);
  } else if (g_autoptr(GdkEvent) event = gtk_get_current_event(); event != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), event);
  } else if (gdk != nullptr) {
    // A page's call carries no input event, and without one GTK finds no window to place the
    // menu on: place it at the pointer's position relative to the window.
    GdkRectangle rect{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    g_autoptr(GdkEvent) trigger = stand_in_trigger(gdk, rect);
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    g_object_set_data(G_OBJECT(window), kOpenPopup, nullptr);
    gtk_widget_destroy(popup);  // a window not on screen has nowhere to show it
  }
}

}  // namespace platform
