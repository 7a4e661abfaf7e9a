/*
 * Carries out the page's menu commands on a graph of shared Nodes. A command finds its node in the
 * calling web view's resource table by id and kind, reads or changes it, and answers with plain
 * values or with arrays that carry a table id. New items come from decoded forms through build,
 * which recurses by way of add_children under one table lock. Click channels live apart from the
 * nodes, in MenuChannels, and a Registration held by the item ties the two together. Menus about
 * to be shown, and shown menus that have grown, must pass check_menu_size.
 */
#include "commands/menu_group.h"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "bridge/runtime.h"

namespace commands {

using menu::Kind;
using menu::Node;
using menu::NodePtr;
using nlohmann::json;

// The table of click channels, kept behind a shared_ptr so that a Registration can point to it
// weakly. `entries` and `next_registration` are touched only with `mutex` held.
struct MenuChannels::Map {
  struct Entry {
    bridge::Channel channel;
    std::uint64_t registration;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> entries;
  // Raised before each use, so the first registration is 1 and no two entries share a number. The
  // number is how an old item can tell that its id has since passed to a newer registration.
  std::uint64_t next_registration = 0;

  // Removes the entry under `id` if it is still that registration's. The channel is let go
  // of outside the lock: ending it evaluates a script.
  void forget(const std::string& id, std::uint64_t registration) {
    // Declared before the lock so that it is destroyed after it, as locals go in reverse order.
    // With the two lines the other way round, the channel would end while the mutex is still held.
    std::optional<bridge::Channel> ended;
    std::lock_guard lock(mutex);
    auto it = entries.find(id);
    // Example: item A registers "x" as 1, then item B registers "x" as 2. When A goes, 1 no longer
    // matches and B's entry stays.
    if (it == entries.end() || it->second.registration != registration) return;
    ended.emplace(std::move(it->second.channel));
    entries.erase(it);
  }
};

namespace {

// Held by the item: when the item goes, so does its entry.
struct Registration {
  Registration(std::weak_ptr<MenuChannels::Map> m, std::string i, std::uint64_t n)
      : map(std::move(m)), id(std::move(i)), number(n) {}
  // One object stands for one registration: the end of a copy would remove the entry while the
  // item still lives.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Weak, so that an item which outlives the MenuChannels neither keeps the table alive nor
  // reaches for one that is gone.
  std::weak_ptr<MenuChannels::Map> map;
  std::string id;
  std::uint64_t number;
  ~Registration() {
    // An exception that leaves a destructor ends the process, so one thrown while taking the lock,
    // for instance, has to stop here.
    try {
      if (auto shared = map.lock()) shared->forget(id, number);
    } catch (...) {
    }
  }
};

}  // namespace

MenuChannels::MenuChannels() : map_(std::make_shared<Map>()) {}

// Stores the channel under the item's id and ties the entry to the item's life. Two items may
// share an id; a click on either then goes down the channel that was set last.
void MenuChannels::set(Node& item, bridge::Channel channel) {
  // Carries the old channel out of the locked block, so that it is let go of once the mutex is
  // free.
  std::optional<bridge::Channel> replaced;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(map_->mutex);
    number = ++map_->next_registration;
    // The channel is copied here, not moved: when the id is already taken nothing is inserted, and
    // `channel` is still needed for the assignment below.
    auto [it, added] = map_->entries.try_emplace(item.id(), Map::Entry{channel, number});
    if (!added) {
      replaced = std::move(it->second.channel);
      it->second = Map::Entry{std::move(channel), number};
    }
  }
  // If this item had an earlier Registration, that one carries a lower number, so its end leaves
  // the new entry alone.
  item.hold_while_alive(std::make_shared<Registration>(map_, item.id(), number));
}

void MenuChannels::clicked(const std::string& id) {
  // Copied under the lock and used after it, so that sending never holds the mutex, and the entry
  // may be replaced or removed meanwhile.
  std::optional<bridge::Channel> channel;
  {
    std::lock_guard lock(map_->mutex);
    auto it = map_->entries.find(id);
    if (it == map_->entries.end()) return;
    channel = it->second.channel;
  }
  (void)channel->send(json(id));
}

void MenuChannels::clear() {
  // Takes over all entries under the lock and drops them at the end of the function, when the
  // mutex is free again. Registrations that end later find no entry and do nothing.
  std::map<std::string, Map::Entry, std::less<>> ended;
  {
    std::lock_guard lock(map_->mutex);
    ended.swap(map_->entries);
  }
}

void item_activated(Node& node, MenuChannels& channels) {
  // The mark changes first, so that a page which asks for `is_checked` on receiving the click
  // reads the new state.
  if (node.node_kind() == Kind::check) node.set_checked(!node.checked());
  channels.clicked(node.id());
}

std::expected<void, std::string> check_menu_size(const Node& menu) {
  // The count stops at one past the limit: 3000 passes, and a larger menu comes back as 3001. A
  // menu that contains itself also comes back as 3001 and so is refused as too large.
  if (menu::realised_items(menu, kMaxMenuItems) > kMaxMenuItems)
    return std::unexpected(std::string(kMenuTooLarge));
  if (menu::widest_level(menu) > kMaxMenuLevel) return std::unexpected(std::string(kMenuTooWide));
  return {};
}

namespace {

using bridge::Call;
using bridge::Reply;
using bridge::RunOn;

// The state one command's creation runs under: the calling web view's table, held for the
// whole creation, and what channels are bound to.
struct Build {
  ResourceTable::Lock& table;
  MenuChannels& channels;
  // May be null; items are then built without their handlers.
  bridge::Runtime* runtime;
  const std::string& webview_label;
};

// Declared ahead because build and add_children call each other, once for each level of nested
// `items`.
std::expected<NodePtr, std::string> build(const ItemForm& form, Build& b);

// Decodes the about data and, when it names an icon, puts the resolved image into it. An icon that
// can't be resolved fails the whole item.
std::expected<menu::AboutMetadata, std::string> about_of(const json& value, Build& b) {
  auto form = decode_about(value);
  if (!form) return std::unexpected(std::move(form.error()));
  if (form->icon) {
    auto resolved = resolve_image(*form->icon, b.table);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    form->about.icon = std::move(*resolved);
  }
  return std::move(form->about);
}

// The icon an icon value gives, checked as a native icon must be; nullopt for a native icon
// name, which changes nothing.
std::expected<std::optional<ImagePtr>, std::string> icon_of(const IconSpec& form,
                                                            const ResourceTable::Lock& table) {
  if (form.native) return std::optional<ImagePtr>{};
  // The result has three meanings: no value leaves the icon as it is, a null pointer takes it
  // away, and an image replaces it. A form with neither a native name nor an image means taking it
  // away.
  if (!form.image) return std::optional<ImagePtr>{ImagePtr()};
  auto image = resolve_image(*form.image, table);
  if (!image) return std::unexpected(std::move(image.error()));
  auto fits = check_icon(**image);
  if (!fits) return std::unexpected(std::move(fits.error()));
  return std::optional<ImagePtr>{std::move(*image)};
}

// Builds the items in order and stops at the first that fails. Those appended before it stay in
// `parent`, which build then drops as it passes the error on.
std::expected<void, std::string> add_children(Node& parent, const json& items, Build& b) {
  for (const json& item : items) {
    ItemForm form;
    if (!payload_fits(item, &form)) return std::unexpected(std::string(kNoForm));
    auto child = build(form, b);
    if (!child) return std::unexpected(std::move(child.error()));
    parent.append(std::move(*child));
  }
  return {};
}

// Returns the item the form refers to, or makes a new node with its children. When a step fails
// the unfinished node is dropped, and with it the click entries of children made just for it;
// items taken from the table are still held there.
std::expected<NodePtr, std::string> build(const ItemForm& form, Build& b) {
  if (form.existing) {
    // Looked up under the kind that came with the id. The cast relies on the menu resource kinds
    // standing for Nodes.
    auto found = b.table.get(form.existing->first, menu::resource_kind(form.existing->second));
    if (!found) return std::unexpected(std::move(found.error()));
    return std::static_pointer_cast<Node>(std::move(*found));
  }
  // With no id, or an empty one, the Node constructor gives out an automatic number.
  auto node = std::make_shared<Node>(form.kind, form.id.value_or(""));
  if (form.kind == Kind::predefined) {
    if (!form.predefined) return std::unexpected("a predefined menu item needs `item`");
    auto about = about_of(form.predefined->about, b);
    if (!about) return std::unexpected(std::move(about.error()));
    node->set_predefined(form.predefined->item, std::move(*about));
    // A given text wins even when it is empty; otherwise the built-in label is used, such as
    // "Cu&t" for cut.
    node->set_text(form.text ? *form.text
                             : std::string(menu::default_label(form.predefined->item)));
  } else if (form.text) {
    node->set_text(*form.text);
  }
  if (form.enabled) node->set_enabled(*form.enabled);
  if (form.checked) node->set_checked(*form.checked);
  // Text that can't be parsed gives nullopt: the item is made without a shortcut and the creation
  // goes on.
  if (form.accelerator) node->set_accelerator(menu::parse_accelerator(*form.accelerator));
  if (form.icon) {
    auto icon = icon_of(*form.icon, b.table);
    if (!icon) return std::unexpected(std::move(icon.error()));
    // This tests the outer optional, not the image: a null image passes and leaves the item with
    // no icon.
    if (*icon) node->set_icon(std::move(**icon));
  }
  if (form.items) {
    auto added = add_children(*node, *form.items, b);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  // Comes after the steps that can fail, so that no channel is registered for a node about to be
  // dropped.
  if (form.handler && b.runtime != nullptr) {
    b.channels.set(*node, bridge::Channel(*b.runtime, b.webview_label, *form.handler));
  }
  return node;
}

// The short reply, for results whose kind the caller knows already: a new item or a whole menu.
// Children found in a container go out through reference_of, which adds the kind's name.
json pair_of(ResourceId rid, const Node& node) { return json::array({rid, node.id()}); }
json reference_of(ResourceId rid, const Node& node) {
  return json::array({rid, node.id(), menu::kind_name(node.node_kind())});
}

// Shared by all the commands of the group. It holds references only, so the context has to outlive
// the group just as the ports do.
struct Env {
  const app::Context& context;
  MenuPorts ports;
};

// The calling web view's table; null when the web view is gone.
ResourceTablePtr table_of(Env& env, const Call& call) {
  return env.ports.resources.web_view_table(call.request().webview_label);
}

// The node named by `rid` and `kind` in the calling web view's table, when `kind` is one the
// command accepts.
std::expected<NodePtr, std::string> target(Env& env, const Call& call,
                                           std::span<const Kind> accepted) {
  const bridge::Args args = call.args();
  auto rid = args.required<ResourceId>("rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  auto kind = args.required<Kind>("kind");
  if (!kind) return std::unexpected(std::move(kind.error()));
  // The kind comes from the page, so a container command turns away a Check, for instance, before
  // it looks anything up.
  if (std::find(accepted.begin(), accepted.end(), *kind) == accepted.end()) {
    return std::unexpected(std::string(kUnexpectedKind));
  }
  ResourceTablePtr table = table_of(env, call);
  // A web view that is gone has no table left, and is answered in the same way as an invalid id.
  if (!table) return std::unexpected(invalid_resource_id(*rid));
  return table->get_as<Node>(*rid, menu::resource_kind(*kind));
}

// The entry of kind `kind` named by `rid` alone.
std::expected<NodePtr, std::string> entry_of(Env& env, const Call& call, ResourceKind kind) {
  auto rid = call.args().required<ResourceId>("rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  ResourceTablePtr table = table_of(env, call);
  if (!table) return std::unexpected(invalid_resource_id(*rid));
  return table->get_as<Node>(*rid, kind);
}

// These arrays must have static storage, because the commands made by on_node keep just a span of
// them.
constexpr Kind kContainers[] = {Kind::menu, Kind::submenu};
constexpr Kind kTexts[] = {Kind::menu_item, Kind::predefined, Kind::submenu, Kind::check,
                           Kind::icon};
// Through these commands a predefined item takes a text, but no enabled state, accelerator or
// icon.
constexpr Kind kEnables[] = {Kind::menu_item, Kind::submenu, Kind::check, Kind::icon};
constexpr Kind kAccelerators[] = {Kind::menu_item, Kind::check, Kind::icon};
constexpr Kind kIcons[] = {Kind::submenu, Kind::icon};

// Adds `node` to the calling web view's table: a fresh id for an object the page may already
// hold under another.
std::expected<ResourceId, std::string> add_to_table(Env& env, const Call& call, NodePtr node) {
  ResourceTablePtr table = table_of(env, call);
  if (!table) return std::unexpected("failed to acquire webview reference");
  return table->add(std::move(node));
}

// A null node is answered with null and no table entry is made. Otherwise the new entry keeps the
// node alive for the page, even when it is in no menu any more.
Reply reply_reference(Env& env, const Call& call, const NodePtr& node, bool with_kind) {
  if (!node) return bridge::ok(nullptr);
  auto rid = add_to_table(env, call, node);
  if (!rid) return bridge::fail(rid.error());
  return bridge::ok(with_kind ? reference_of(*rid, *node) : pair_of(*rid, *node));
}

// Runs fn on the GUI thread for a pool command and waits.
template <class F>
auto on_gui(Env& env, F fn) {
  // The calling thread waits until `fn` has run, which is why callers can let `fn` capture their
  // locals by reference.
  return bridge::post_and_wait(
      [&native = env.ports.native](bridge::Task task) { native.post(std::move(task)); }, fn);
}

// The window a popup or menu bar goes to: the one named, else the calling one.
std::expected<std::string, std::string> window_arg(const Call& call) {
  auto window = call.args().optional<std::string>("window");
  if (!window) return std::unexpected(std::move(window.error()));
  return window->value_or(call.request().window_label);
}

NodePtr make_item(Kind kind, std::string id, std::string text) {
  auto node = std::make_shared<Node>(kind, std::move(id));
  node->set_text(std::move(text));
  return node;
}

NodePtr make_predefined(menu::Predefined item, menu::AboutMetadata about = {}) {
  auto node = std::make_shared<Node>(Kind::predefined, "");
  node->set_predefined(item, std::move(about));
  node->set_text(std::string(menu::default_label(item)));
  return node;
}

// Builds the Edit, Window and Help submenus, in that order. Window and Help carry fixed ids by
// which they can be told apart later; the other nodes get automatic ones.
NodePtr default_menu(const app::Context& context) {
  using menu::Predefined;
  auto root = std::make_shared<Node>(Kind::menu, "");
  auto edit = make_item(Kind::submenu, "", "Edit");
  for (Predefined p : {Predefined::undo, Predefined::redo, Predefined::separator, Predefined::cut,
                       Predefined::copy, Predefined::paste, Predefined::select_all}) {
    edit->append(make_predefined(p));
  }
  auto window = make_item(Kind::submenu, std::string(kWindowMenuId), "Window");
  for (Predefined p : {Predefined::minimize, Predefined::maximize, Predefined::close_window}) {
    window->append(make_predefined(p));
  }
  auto help = make_item(Kind::submenu, std::string(kHelpMenuId), "Help");
  menu::AboutMetadata about;
  about.name = std::string(context.product_name());
  about.version = std::string(context.version().text);
  help->append(make_predefined(Predefined::about, std::move(about)));
  root->append(std::move(edit));
  root->append(std::move(window));
  root->append(std::move(help));
  return root;
}

// The commands.

Reply new_item(Env& env, Call& call) {
  const bridge::Args args = call.args();
  auto kind = args.required<Kind>("kind");
  if (!kind) return bridge::fail(kind.error());
  auto options = args.optional<json>("options");
  if (!options) return bridge::fail(options.error());
  // Missing options count as an empty object, so an item can be made from its kind alone.
  const json opts = options->value_or(json::object());
  if (!opts.is_object()) {
    return bridge::fail(args.invalid("options", bridge::detail::invalid_type(opts, "a map")));
  }
  // Declared before the table lock, so that when the build fails the channel is let go of after
  // the lock is released.
  std::optional<bridge::Channel> handler;
  if (args.has_value("handler")) {
    auto channel = args.channel("handler");
    if (!channel) return bridge::fail(channel.error());
    handler = std::move(*channel);
  }
  auto form = new_item_form(*kind, opts);
  if (!form) return bridge::fail(args.invalid("options", form.error()));

  ResourceTablePtr table = table_of(env, call);
  if (!table) return bridge::fail("failed to acquire webview reference");
  // One lock covers the lookups and the final add, so that an item the form refers to can't be
  // closed half-way through.
  ResourceTable::Lock lock = table->lock();
  Build b{lock, env.ports.channels, call.request().runtime, call.request().webview_label};
  auto node = build(*form, b);
  if (!node) return bridge::fail(node.error());
  auto rid = lock.add(*node);
  if (!rid) return bridge::fail(rid.error());
  // Set once the node is in the table, so a failed call leaves no entry for it. A channel from the
  // form itself would be replaced here, as it has the same id.
  if (handler) env.ports.channels.set(**node, std::move(*handler));
  return bridge::ok(pair_of(*rid, **node));
}

enum class Place { append, prepend, insert };

// Does the work of `append`, `prepend` and `insert`, which differ only in where an item goes.
// Arguments are checked first, then the items are built and added one by one, and last the size of
// the shown menus is checked.
Reply add_items(Env& env, Call& call, Place place) {
  auto container = target(env, call, kContainers);
  if (!container) return bridge::fail(container.error());
  const bridge::Args args = call.args();
  auto items = args.required<json>("items");
  if (!items) return bridge::fail(items.error());
  // Covers the whole list before the first item goes in, which is why the loop below doesn't look
  // at the result of payload_fits.
  if (!items_fit(*items)) return bridge::fail(args.invalid("items", kNoForm));
  std::size_t position = 0;
  if (place == Place::insert) {
    auto at = args.required<std::size_t>("position");
    if (!at) return bridge::fail(at.error());
    // A position equal to the size means the end: with 3 children, 0 to 3 pass and 4 is refused.
    if (*at > (*container)->children().size()) {
      return bridge::fail("menu error: position " + std::to_string(*at) +
                          " is past the end of a menu of " +
                          std::to_string((*container)->children().size()) + " items");
    }
    position = *at;
  }
  ResourceTablePtr table = table_of(env, call);
  if (!table) return bridge::fail("failed to acquire webview reference");
  ResourceTable::Lock lock = table->lock();
  Build b{lock, env.ports.channels, call.request().runtime, call.request().webview_label};
  Node& parent = **container;
  // The shown menus this one is part of: they grow with it.
  std::vector<NodePtr> growing;
  // This can be gathered before anything is added: a node that contains `parent` is refused below,
  // so no addition changes which shown menus `parent` is part of.
  for (NodePtr& shown : env.ports.native.shown_menus())
    if (menu::contains(*shown, parent)) growing.push_back(std::move(shown));
  // Where the added items begin, for taking them out again. It is fixed before the loop because
  // `position` moves on: inserting 2 items at 1 fills 1 and 2 and leaves `position` at 3, while
  // `start` stays 1.
  const std::size_t start = place == Place::append ? parent.children().size() : position;
  std::size_t added = 0;
  for (const json& item : *items) {
    ItemForm form;
    payload_fits(item, &form);
    auto node = build(form, b);
    if (!node) return bridge::fail(node.error());
    // Also true when the node is `parent` itself. Adding it would close a cycle, and the menu
    // could never be realised to its end.
    if (menu::contains(**node, parent)) return bridge::fail(kMenuInsideItself);
    switch (place) {
      case Place::append:
        parent.append(std::move(*node));
        break;
      // Each item goes in front of the one before it: a and b prepended to x give b, a, x.
      case Place::prepend:
        parent.prepend(std::move(*node));
        break;
      case Place::insert:
        // Checked above; the menu only grows meanwhile.
        parent.insert(std::move(*node), position++);
        break;
    }
    ++added;
  }
  // A shown menu that would grow past what a bar may realise is refused the whole call and
  // keeps the items it had.
  for (const NodePtr& shown : growing) {
    auto fits = check_menu_size(*shown);
    if (fits) continue;
    // Each removal moves the next added item down to `start`, so the same index serves every time.
    for (std::size_t i = 0; i < added; ++i) parent.remove_at(start);
    return bridge::fail(fits.error());
  }
  return bridge::ok(nullptr);
}

Reply append_items(Env& env, Call& call) { return add_items(env, call, Place::append); }
Reply prepend_items(Env& env, Call& call) { return add_items(env, call, Place::prepend); }
Reply insert_items(Env& env, Call& call) { return add_items(env, call, Place::insert); }

Reply remove_item(Env& env, Call& call, Node& container) {
  auto item = call.args().required<json>("item");
  if (!item) return bridge::fail(item.error());
  ItemForm form;
  // A form that describes a new item is refused as well, since only a reference to an existing one
  // can name a child.
  if (!payload_fits(*item, &form) || !form.existing) {
    return bridge::fail(call.args().invalid("item", "expected a [resource id, kind] pair"));
  }
  ResourceTablePtr table = table_of(env, call);
  auto child =
      table->get_as<Node>(form.existing->first, menu::resource_kind(form.existing->second));
  if (!child) return bridge::fail(child.error());
  if (!container.remove(**child)) return bridge::fail(kNotAChild);
  return bridge::ok(nullptr);
}

// The item leaves the menu but enters the table, so the page can go on using it. A position past
// the end removes nothing and is answered with null.
Reply remove_at(Env& env, Call& call, Node& container) {
  auto position = call.args().required<std::size_t>("position");
  if (!position) return bridge::fail(position.error());
  return reply_reference(env, call, container.remove_at(*position), true);
}

// Two calls give the same child under two different ids, each an entry of its own in the table.
Reply items(Env& env, Call& call, Node& container) {
  json out = json::array();
  for (const NodePtr& child : container.children()) {
    auto rid = add_to_table(env, call, child);
    if (!rid) return bridge::fail(rid.error());
    out.push_back(reference_of(*rid, *child));
  }
  return bridge::ok(out);
}

// Looks at direct children only and takes the first match, as ids need not be unique. No match is
// answered with null, not with an error.
Reply get(Env& env, Call& call, Node& container) {
  auto id = call.args().required<std::string>("id");
  if (!id) return bridge::fail(id.error());
  for (const NodePtr& child : container.children()) {
    if (child->id() == *id) return reply_reference(env, call, child, true);
  }
  return bridge::ok(nullptr);
}

Reply popup(Env& env, Call& call, Node& container) {
  auto window = window_arg(call);
  if (!window) return bridge::fail(window.error());
  auto at = call.args().optional<MenuPoint>("at");
  if (!at) return bridge::fail(at.error());
  // The port is handed shared ownership of the menu; `container` is just a reference.
  NodePtr menu = container.shared_from_this();
  auto shown = on_gui(env, [&]() -> std::expected<void, std::string> {
    // Asked in the same GUI task that opens the pop-up, so no other GUI task comes between the
    // two. A missing window shows nothing and still counts as success.
    if (!env.ports.native.has_window(*window)) return {};
    auto fits = check_menu_size(*menu);
    if (!fits) return fits;
    env.ports.native.popup(*window, menu, *at);
    return {};
  });
  if (!shown) return bridge::fail(shown.error());
  return bridge::ok(nullptr);
}

Reply create_default(Env& env, Call& call) {
  return reply_reference(env, call, default_menu(env.context), false);
}

Reply set_as_app_menu(Env& env, Call& call) {
  auto menu = entry_of(env, call, ResourceKind::menu);
  if (!menu) return bridge::fail(menu.error());
  auto previous = on_gui(env, [&]() -> std::expected<NodePtr, std::string> {
    // Checked in the same GUI task that attaches the menu. The commands that add items run on that
    // thread too, so the menu can't grow between the check and its use.
    auto fits = check_menu_size(**menu);
    if (!fits) return std::unexpected(std::move(fits.error()));
    return env.ports.native.set_app_menu(*menu);
  });
  if (!previous) return bridge::fail(previous.error());
  // The menu that was replaced goes back to the page under a new id, or as null when there was
  // none.
  return reply_reference(env, call, *previous, false);
}

Reply set_as_window_menu(Env& env, Call& call) {
  auto menu = entry_of(env, call, ResourceKind::menu);
  if (!menu) return bridge::fail(menu.error());
  auto window = window_arg(call);
  if (!window) return bridge::fail(window.error());
  // There are two kinds of nothing here: nullopt is a missing window, a null NodePtr is no earlier
  // menu. The page gets null for both.
  auto previous = on_gui(env, [&]() -> std::expected<std::optional<NodePtr>, std::string> {
    if (!env.ports.native.has_window(*window)) return std::nullopt;
    auto fits = check_menu_size(**menu);
    if (!fits) return std::unexpected(std::move(fits.error()));
    return env.ports.native.set_window_menu(*window, *menu);
  });
  if (!previous) return bridge::fail(previous.error());
  if (!*previous) return bridge::ok(nullptr);
  return reply_reference(env, call, **previous, false);
}

Reply text(Env&, Call&, Node& node) { return bridge::ok(node.text()); }

Reply set_text(Env&, Call& call, Node& node) {
  auto text = call.args().required<std::string>("text");
  if (!text) return bridge::fail(text.error());
  node.set_text(std::move(*text));
  return bridge::ok(nullptr);
}

Reply is_enabled(Env&, Call&, Node& node) { return bridge::ok(node.enabled()); }

Reply set_enabled(Env&, Call& call, Node& node) {
  auto enabled = call.args().required<bool>("enabled");
  if (!enabled) return bridge::fail(enabled.error());
  node.set_enabled(*enabled);
  return bridge::ok(nullptr);
}

Reply set_accelerator(Env&, Call& call, Node& node) {
  auto text = call.args().optional<std::string>("accelerator");
  if (!text) return bridge::fail(text.error());
  // Leaving out the argument clears the accelerator, and so does text that can't be parsed;
  // neither is an error.
  node.set_accelerator(*text ? menu::parse_accelerator(**text) : std::nullopt);
  return bridge::ok(nullptr);
}

Reply is_checked(Env&, Call&, Node& node) { return bridge::ok(node.checked()); }

Reply set_checked(Env&, Call& call, Node& node) {
  auto checked = call.args().required<bool>("checked");
  if (!checked) return bridge::fail(checked.error());
  node.set_checked(*checked);
  return bridge::ok(nullptr);
}

Reply set_icon(Env& env, Call& call, Node& node) {
  auto value = call.args().optional<json>("icon");
  if (!value) return bridge::fail(value.error());
  auto form = decode_icon(value->value_or(json()));
  if (!form) return bridge::fail(call.args().invalid("icon", form.error()));
  ResourceTablePtr table = table_of(env, call);
  if (!table) return bridge::fail("failed to acquire webview reference");
  ResourceTable::Lock lock = table->lock();
  auto icon = icon_of(*form, lock);
  if (!icon) return bridge::fail(icon.error());
  if (*icon) node.set_icon(std::move(**icon));
  return bridge::ok(nullptr);
}

// Menus with these roles exist on another desktop only; the `rid` is still read.
Reply rid_only(Env&, Call& call) {
  auto rid = call.args().required<ResourceId>("rid");
  if (!rid) return bridge::fail(rid.error());
  return bridge::ok(nullptr);
}

using EnvPtr = std::shared_ptr<Env>;

// Binds a command's body to the group's state.
template <auto Body>
bridge::Routine bound(EnvPtr env) {
  // The routine shares ownership of the Env, so the state lives as long as any command made with
  // it. The bodies answer before they return, so the optional is never empty.
  return [env = std::move(env)](Call& call) -> std::optional<Reply> { return Body(*env, call); };
}

// Binds a body that acts on the node named by `rid` and `kind`, one of `kinds`.
template <auto Body>
bridge::Routine on_node(EnvPtr env, std::span<const Kind> kinds) {
  // The body runs only for a node that was found and has an accepted kind. `node` holds a
  // reference for the whole call, so the body's `Node&` stays valid even if the page closes the id
  // meanwhile.
  return [env = std::move(env), kinds](Call& call) -> std::optional<Reply> {
    auto node = target(*env, call, kinds);
    if (!node) return bridge::fail(node.error());
    return Body(*env, call, **node);
  };
}

// Binds a body that acts on the Check entry named by `rid` alone.
template <auto Body>
bridge::Routine on_check(EnvPtr env) {
  return [env = std::move(env)](Call& call) -> std::optional<Reply> {
    auto node = entry_of(*env, call, ResourceKind::check);
    if (!node) return bridge::fail(node.error());
    return Body(*env, call, **node);
  };
}

}  // namespace

// Commands that edit nodes run on the GUI thread, as Node takes no lock of its own. The three
// marked for the pool are those that wait for the GUI thread through on_gui; a new command that
// calls on_gui belongs there too.
bridge::GroupPtr make_menu_group(const app::Context& context, MenuPorts ports) {
  auto env = std::make_shared<Env>(Env{context, ports});
  return std::make_shared<const bridge::Group>(
      std::string(kMenuGroupName),
      std::vector<bridge::Command>{
          {"new", RunOn::gui, bound<new_item>(env)},
          {"append", RunOn::gui, bound<append_items>(env)},
          {"prepend", RunOn::gui, bound<prepend_items>(env)},
          {"insert", RunOn::gui, bound<insert_items>(env)},
          {"remove", RunOn::gui, on_node<remove_item>(env, kContainers)},
          {"remove_at", RunOn::gui, on_node<remove_at>(env, kContainers)},
          {"items", RunOn::gui, on_node<items>(env, kContainers)},
          {"get", RunOn::gui, on_node<get>(env, kContainers)},
          {"popup", RunOn::pool, on_node<popup>(env, kContainers)},
          {"create_default", RunOn::gui, bound<create_default>(env)},
          {"set_as_app_menu", RunOn::pool, bound<set_as_app_menu>(env)},
          {"set_as_window_menu", RunOn::pool, bound<set_as_window_menu>(env)},
          {"text", RunOn::gui, on_node<text>(env, kTexts)},
          {"set_text", RunOn::gui, on_node<set_text>(env, kTexts)},
          {"is_enabled", RunOn::gui, on_node<is_enabled>(env, kEnables)},
          {"set_enabled", RunOn::gui, on_node<set_enabled>(env, kEnables)},
          {"set_accelerator", RunOn::gui, on_node<set_accelerator>(env, kAccelerators)},
          {"is_checked", RunOn::gui, on_check<is_checked>(env)},
          {"set_checked", RunOn::gui, on_check<set_checked>(env)},
          {"set_icon", RunOn::gui, on_node<set_icon>(env, kIcons)},
          {"set_as_windows_menu_for_nsapp", RunOn::gui, bound<rid_only>(env)},
          {"set_as_help_menu_for_nsapp", RunOn::gui, bound<rid_only>(env)},
      });
}

}  // namespace commands
