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

struct MenuChannels::Map {
  struct Entry {
    bridge::Channel channel;
    std::uint64_t registration;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> entries;
  std::uint64_t next_registration = 0;

  // Removes the entry under `id` if it is still that registration's. The channel is let go
  // of outside the lock: ending it evaluates a script.
  void forget(const std::string& id, std::uint64_t registration) {
    std::optional<bridge::Channel> ended;
    std::lock_guard lock(mutex);
    auto it = entries.find(id);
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
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  std::weak_ptr<MenuChannels::Map> map;
  std::string id;
  std::uint64_t number;
  ~Registration() {
    try {
      if (auto shared = map.lock()) shared->forget(id, number);
    } catch (...) {
    }
  }
};

}  // namespace

MenuChannels::MenuChannels() : map_(std::make_shared<Map>()) {}

void MenuChannels::set(Node& item, bridge::Channel channel) {
  std::optional<bridge::Channel> replaced;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(map_->mutex);
    number = ++map_->next_registration;
    auto [it, added] = map_->entries.try_emplace(item.id(), Map::Entry{channel, number});
    if (!added) {
      replaced = std::move(it->second.channel);
      it->second = Map::Entry{std::move(channel), number};
    }
  }
  item.hold_while_alive(std::make_shared<Registration>(map_, item.id(), number));
}

void MenuChannels::clicked(const std::string& id) {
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
  std::map<std::string, Map::Entry, std::less<>> ended;
  {
    std::lock_guard lock(map_->mutex);
    ended.swap(map_->entries);
  }
}

void item_activated(Node& node, MenuChannels& channels) {
  if (node.node_kind() == Kind::check) node.set_checked(!node.checked());
  channels.clicked(node.id());
}

std::expected<void, std::string> check_menu_size(const Node& menu) {
  if (menu::realised_items(menu, kMaxMenuItems) > kMaxMenuItems)
    return std::unexpected(std::string(kMenuTooLarge));
  if (menu::widest_level(menu) > kMaxMenuLevel) return std::unexpected(std::string(kMenuTooWide));
  return {};
}

namespace {

using bridge::Call;
using bridge::Reply;

constexpr std::string_view kNoForm = "data did not match any form of a menu item payload";

// One field of a payload object: absent (nullopt), well-typed, or of the wrong type (error).
template <class T>
std::expected<std::optional<T>, std::string> field(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto decoded = bridge::Decode<T>::from(*it);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::optional<T>{std::move(*decoded)};
}

bool has(const json& object, std::string_view key) { return object.contains(key); }

struct IconSpec {
  // Neither set: no icon (null). `native`: a native icon name, which draws nothing here.
  bool native = false;
  std::optional<ImageValue> image;
};

std::expected<IconSpec, std::string> decode_icon(const json& value) {
  if (value.is_null()) return IconSpec{};
  if (value.is_string() && menu::is_native_icon_name(value.get_ref<const std::string&>())) {
    return IconSpec{true, std::nullopt};
  }
  auto image = bridge::Decode<ImageValue>::from(value);
  if (!image) return std::unexpected(std::move(image.error()));
  return IconSpec{false, std::move(*image)};
}

struct PredefinedSpec {
  menu::Predefined item = menu::Predefined::separator;
  json about;  // the About metadata object, or null
};

std::optional<PredefinedSpec> decode_predefined(const json& value) {
  if (value.is_string()) {
    auto item = menu::predefined_from_name(value.get_ref<const std::string&>());
    if (!item) return std::nullopt;
    return PredefinedSpec{*item, nullptr};
  }
  if (value.is_object() && value.size() == 1 && value.contains("About")) {
    const json& about = value.at("About");
    if (!about.is_null() && !about.is_object()) return std::nullopt;
    return PredefinedSpec{menu::Predefined::about, about};
  }
  return std::nullopt;
}

// Everything a new node is made from; the fields a kind has no use for stay empty.
struct ItemForm {
  Kind kind = Kind::menu_item;
  std::optional<std::string> id, text, accelerator;
  std::optional<bool> enabled, checked;
  std::optional<IconSpec> icon;
  std::optional<PredefinedSpec> predefined;
  std::optional<std::uint32_t> handler;
  const json* items = nullptr;
  // An existing item: [resource id, kind].
  std::optional<std::pair<ResourceId, Kind>> existing;
};

bool payload_fits(const json& value, ItemForm* out);

// The fields common to the item forms; false when one of them is of the wrong type.
bool common_fields(const json& v, ItemForm& form, bool with_accelerator, bool with_handler) {
  auto id = field<std::string>(v, "id");
  auto text = field<std::string>(v, "text");
  auto enabled = field<bool>(v, "enabled");
  if (!id || !text || !enabled || !*text) return false;
  form.id = *id;
  form.text = *text;
  form.enabled = *enabled;
  if (with_accelerator) {
    auto accelerator = field<std::string>(v, "accelerator");
    if (!accelerator) return false;
    form.accelerator = *accelerator;
  }
  if (with_handler) {
    auto handler = field<std::string>(v, "handler");
    if (!handler) return false;
    if (*handler) {
      auto channel = bridge::parse_channel_reference(**handler);
      if (!channel) return false;
      form.handler = *channel;
    }
  }
  return true;
}

bool items_fit(const json& items) {
  if (!items.is_array()) return false;
  for (const json& item : items)
    if (!payload_fits(item, nullptr)) return false;
  return true;
}

// The item payload forms, in the order they are tried.
bool payload_fits(const json& v, ItemForm* out) {
  ItemForm form;
  bool fits = false;
  if (v.is_array()) {
    if (v.size() == 2 && v[1].is_string()) {
      auto rid = bridge::Decode<ResourceId>::from(v[0]);
      auto kind = menu::kind_from_name(v[1].get_ref<const std::string&>());
      if (rid && kind) {
        form.existing = std::make_pair(*rid, *kind);
        fits = true;
      }
    }
  } else if (v.is_object()) {
    if (has(v, "item")) {
      auto item = decode_predefined(v.at("item"));
      auto text = field<std::string>(v, "text");
      if (item && text) {
        form.kind = Kind::predefined;
        form.predefined = std::move(*item);
        form.text = *text;
        fits = true;
      }
    }
    if (!fits && has(v, "checked")) {
      auto checked = field<bool>(v, "checked");
      form = ItemForm{};
      if (checked && *checked && common_fields(v, form, true, true)) {
        form.kind = Kind::check;
        form.checked = *checked;
        fits = true;
      }
    }
    if (!fits && has(v, "icon")) {
      form = ItemForm{};
      auto icon = decode_icon(v.at("icon"));
      if (icon && common_fields(v, form, true, true)) {
        form.kind = Kind::icon;
        form.icon = std::move(*icon);
        fits = true;
      }
    }
    if (!fits && has(v, "items")) {
      form = ItemForm{};
      std::optional<IconSpec> icon;
      bool icon_ok = true;
      if (has(v, "icon")) {
        auto decoded = decode_icon(v.at("icon"));
        icon_ok = decoded.has_value();
        if (decoded) icon = std::move(*decoded);
      }
      if (icon_ok && items_fit(v.at("items")) && common_fields(v, form, false, false)) {
        form.kind = Kind::submenu;
        form.icon = std::move(icon);
        form.items = &v.at("items");
        fits = true;
      }
    }
    if (!fits) {
      form = ItemForm{};
      if (common_fields(v, form, true, true)) {
        form.kind = Kind::menu_item;
        fits = true;
      }
    }
  }
  if (fits && out != nullptr) *out = std::move(form);
  return fits;
}

// The state one command's creation runs under: the calling web view's table, held for the
// whole creation, and what channels are bound to.
struct Build {
  ResourceTable::Lock& table;
  MenuChannels& channels;
  bridge::Runtime* runtime;
  const std::string& webview_label;
  const app::Context& context;
};

std::expected<NodePtr, std::string> build(const ItemForm& form, Build& b);

std::expected<menu::AboutMetadata, std::string> about_of(const json& value, Build& b) {
  menu::AboutMetadata about;
  if (value.is_null()) return about;
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"name", &about.name},
      {"version", &about.version},
      {"shortVersion", &about.short_version},
      {"comments", &about.comments},
      {"copyright", &about.copyright},
      {"license", &about.license},
      {"website", &about.website},
      {"websiteLabel", &about.website_label},
      {"credits", &about.credits},
  };
  for (const auto& [key, target] : texts) {
    auto text = field<std::string>(value, key);
    if (!text)
      return std::unexpected("invalid about metadata `" + std::string(key) + "`: " + text.error());
    *target = *text;
  }
  auto authors = field<std::vector<std::string>>(value, "authors");
  if (!authors) return std::unexpected("invalid about metadata `authors`: " + authors.error());
  if (*authors) about.authors = std::move(**authors);
  if (value.contains("icon") && !value.at("icon").is_null()) {
    auto image = bridge::Decode<ImageValue>::from(value.at("icon"));
    if (!image) return std::unexpected("invalid about metadata `icon`: " + image.error());
    auto resolved = resolve_image(*image, b.table);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    about.icon = std::move(*resolved);
  }
  return about;
}

// The icon an icon value gives, checked as a native icon must be; nullopt for a native icon
// name, which changes nothing.
std::expected<std::optional<ImagePtr>, std::string> icon_of(const IconSpec& form,
                                                            const ResourceTable::Lock& table) {
  if (form.native) return std::optional<ImagePtr>{};
  if (!form.image) return std::optional<ImagePtr>{ImagePtr()};
  auto image = resolve_image(*form.image, table);
  if (!image) return std::unexpected(std::move(image.error()));
  auto fits = check_icon(**image);
  if (!fits) return std::unexpected(std::move(fits.error()));
  return std::optional<ImagePtr>{std::move(*image)};
}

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

std::expected<NodePtr, std::string> build(const ItemForm& form, Build& b) {
  if (form.existing) {
    auto found = b.table.get(form.existing->first, menu::resource_kind(form.existing->second));
    if (!found) return std::unexpected(std::move(found.error()));
    return std::static_pointer_cast<Node>(std::move(*found));
  }
  auto node = std::make_shared<Node>(form.kind, form.id.value_or(""));
  if (form.kind == Kind::predefined) {
    if (!form.predefined) return std::unexpected("a predefined menu item needs `item`");
    auto about = about_of(form.predefined->about, b);
    if (!about) return std::unexpected(std::move(about.error()));
    node->set_predefined(form.predefined->item, std::move(*about));
    node->set_text(form.text ? *form.text
                             : std::string(menu::default_label(form.predefined->item)));
  } else if (form.text) {
    node->set_text(*form.text);
  }
  if (form.enabled) node->set_enabled(*form.enabled);
  if (form.checked) node->set_checked(*form.checked);
  if (form.accelerator) node->set_accelerator(menu::parse_accelerator(*form.accelerator));
  if (form.icon) {
    auto icon = icon_of(*form.icon, b.table);
    if (!icon) return std::unexpected(std::move(icon.error()));
    if (*icon) node->set_icon(std::move(**icon));
  }
  if (form.items) {
    auto added = add_children(*node, *form.items, b);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  if (form.handler && b.runtime != nullptr) {
    b.channels.set(*node, bridge::Channel(*b.runtime, b.webview_label, *form.handler));
  }
  return node;
}

json pair_of(ResourceId rid, const Node& node) { return json::array({rid, node.id()}); }
json reference_of(ResourceId rid, const Node& node) {
  return json::array({rid, node.id(), menu::kind_name(node.node_kind())});
}

// Decoding of the `kind` argument: one of the six kind names.
std::expected<Kind, std::string> kind_arg(const bridge::Args& args) {
  auto name = args.required<std::string>("kind");
  if (!name) return std::unexpected(std::move(name.error()));
  auto kind = menu::kind_from_name(*name);
  if (!kind) {
    return std::unexpected(args.invalid(
        "kind", "unknown variant `" + *name +
                    "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, "
                    "`Icon`"));
  }
  return *kind;
}

struct Env {
  const app::Context& context;
  MenuPorts ports;
};

// The node named by `rid` and `kind` in the calling web view's table, when `kind` is one the
// command accepts.
std::expected<NodePtr, std::string> target(Env& env, const Call& call,
                                           std::span<const Kind> accepted) {
  const bridge::Args args = call.args();
  auto rid = args.required<ResourceId>("rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  auto kind = kind_arg(args);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (std::find(accepted.begin(), accepted.end(), *kind) == accepted.end()) {
    return std::unexpected(std::string(kUnexpectedKind));
  }
  ResourceTablePtr table = env.ports.resources.web_view_table(call.request().webview_label);
  if (!table) return std::unexpected(invalid_resource_id(*rid));
  return table->get_as<Node>(*rid, menu::resource_kind(*kind));
}

constexpr std::initializer_list<Kind> kContainers = {Kind::menu, Kind::submenu};
constexpr std::initializer_list<Kind> kTexts = {Kind::menu_item, Kind::predefined, Kind::submenu,
                                                Kind::check, Kind::icon};
constexpr std::initializer_list<Kind> kEnables = {Kind::menu_item, Kind::submenu, Kind::check,
                                                  Kind::icon};
constexpr std::initializer_list<Kind> kAccelerators = {Kind::menu_item, Kind::check, Kind::icon};
constexpr std::initializer_list<Kind> kIcons = {Kind::submenu, Kind::icon};

// Adds `node` to the calling web view's table: a fresh id for an object the page may already
// hold under another.
std::expected<ResourceId, std::string> add_to_table(Env& env, const Call& call, NodePtr node) {
  ResourceTablePtr table = env.ports.resources.web_view_table(call.request().webview_label);
  if (!table) return std::unexpected("failed to acquire webview reference");
  return table->add(std::move(node));
}

Reply reply_reference(Env& env, const Call& call, const NodePtr& node, bool with_kind) {
  if (!node) return bridge::ok(nullptr);
  auto rid = add_to_table(env, call, node);
  if (!rid) return bridge::fail(rid.error());
  return bridge::ok(with_kind ? reference_of(*rid, *node) : pair_of(*rid, *node));
}

enum class Place { append, prepend, insert };

Reply add_items(Env& env, Call& call, Place place) {
  auto container = target(env, call, kContainers);
  if (!container) return bridge::fail(container.error());
  const bridge::Args args = call.args();
  auto items = args.required<json>("items");
  if (!items) return bridge::fail(items.error());
  if (!items_fit(*items)) return bridge::fail(args.invalid("items", kNoForm));
  std::size_t position = 0;
  if (place == Place::insert) {
    auto at = args.required<std::size_t>("position");
    if (!at) return bridge::fail(at.error());
    if (*at > (*container)->children().size()) {
      return bridge::fail("menu error: position " + std::to_string(*at) +
                          " is past the end of a menu of " +
                          std::to_string((*container)->children().size()) + " items");
    }
    position = *at;
  }
  ResourceTablePtr table = env.ports.resources.web_view_table(call.request().webview_label);
  if (!table) return bridge::fail("failed to acquire webview reference");
  ResourceTable::Lock lock = table->lock();
  Build b{lock, env.ports.channels, call.request().runtime, call.request().webview_label,
          env.context};
  Node& parent = **container;
  // The shown menus this one is part of: they grow with it.
  std::vector<NodePtr> growing;
  for (NodePtr& shown : env.ports.native.shown_menus())
    if (menu::contains(*shown, parent)) growing.push_back(std::move(shown));
  const std::size_t start = place == Place::append ? parent.children().size() : position;
  std::size_t added = 0;
  for (const json& item : *items) {
    ItemForm form;
    payload_fits(item, &form);
    auto node = build(form, b);
    if (!node) return bridge::fail(node.error());
    if (menu::contains(**node, parent)) return bridge::fail(kMenuInsideItself);
    switch (place) {
      case Place::append:
        parent.append(std::move(*node));
        break;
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
    for (std::size_t i = 0; i < added; ++i) parent.remove_at(start);
    return bridge::fail(fits.error());
  }
  return bridge::ok(nullptr);
}

Reply new_item(Env& env, Call& call) {
  const bridge::Args args = call.args();
  auto kind = kind_arg(args);
  if (!kind) return bridge::fail(kind.error());
  auto options = args.optional<json>("options");
  if (!options) return bridge::fail(options.error());
  const json opts = options->value_or(json::object());
  if (!opts.is_object()) {
    return bridge::fail(args.invalid("options", bridge::detail::invalid_type(opts, "a map")));
  }
  std::optional<bridge::Channel> handler;
  if (args.has_value("handler")) {
    auto channel = args.channel("handler");
    if (!channel) return bridge::fail(channel.error());
    handler = std::move(*channel);
  }

  ItemForm form;
  form.kind = *kind;
  const std::string key = "options";
  auto id = field<std::string>(opts, "id");
  auto text = field<std::string>(opts, "text");
  auto enabled = field<bool>(opts, "enabled");
  auto checked = field<bool>(opts, "checked");
  auto accelerator = field<std::string>(opts, "accelerator");
  for (const auto* failed : {&id, &text, &accelerator}) {
    if (!*failed) return bridge::fail(args.invalid(key, failed->error()));
  }
  for (const auto* failed : {&enabled, &checked}) {
    if (!*failed) return bridge::fail(args.invalid(key, failed->error()));
  }
  form.id = *id;
  form.text = *text;
  form.enabled = *enabled;
  const bool item_kind = *kind == Kind::menu_item || *kind == Kind::check || *kind == Kind::icon;
  if (item_kind) form.accelerator = *accelerator;
  if (*kind == Kind::check) form.checked = checked->value_or(false);
  if ((*kind == Kind::icon || *kind == Kind::submenu) && opts.contains("icon")) {
    auto icon = decode_icon(opts.at("icon"));
    if (!icon) return bridge::fail(args.invalid(key, icon.error()));
    form.icon = std::move(*icon);
  }
  if (*kind == Kind::menu || *kind == Kind::submenu) {
    form.enabled = *kind == Kind::menu ? std::nullopt : form.enabled;
    if (opts.contains("items") && !opts.at("items").is_null()) {
      if (!items_fit(opts.at("items"))) return bridge::fail(args.invalid(key, kNoForm));
      form.items = &opts.at("items");
    }
  }
  if (*kind == Kind::predefined) {
    if (opts.contains("item") && !opts.at("item").is_null()) {
      auto item = decode_predefined(opts.at("item"));
      if (!item) return bridge::fail(args.invalid(key, "unknown predefined menu item"));
      form.predefined = std::move(*item);
    }
  }

  ResourceTablePtr table = env.ports.resources.web_view_table(call.request().webview_label);
  if (!table) return bridge::fail("failed to acquire webview reference");
  ResourceTable::Lock lock = table->lock();
  Build b{lock, env.ports.channels, call.request().runtime, call.request().webview_label,
          env.context};
  auto node = build(form, b);
  if (!node) return bridge::fail(node.error());
  auto rid = lock.add(*node);
  if (!rid) return bridge::fail(rid.error());
  if (handler) env.ports.channels.set(**node, std::move(*handler));
  return bridge::ok(pair_of(*rid, **node));
}

// The window a popup or menu bar goes to: the one named, else the calling one.
std::expected<std::string, std::string> window_arg(const Call& call) {
  auto window = call.args().optional<std::string>("window");
  if (!window) return std::unexpected(std::move(window.error()));
  return window->value_or(call.request().window_label);
}

std::expected<std::optional<MenuPoint>, std::string> point_arg(const bridge::Args& args) {
  auto at = args.optional<json>("at");
  if (!at) return std::unexpected(std::move(at.error()));
  if (!*at) return std::optional<MenuPoint>{};
  const json& v = **at;
  const std::string_view expected = "a `Physical` or `Logical` position";
  if (!v.is_object() || v.size() != 1) {
    return std::unexpected(args.invalid("at", bridge::detail::invalid_type(v, expected)));
  }
  // Named members rather than a structured binding, which clang 14 cannot capture below.
  const auto entry = *v.items().begin();
  const std::string& tag = entry.key();
  const json& point = entry.value();
  auto coordinate = [&](const char* name, auto decode) -> decltype(decode(json())) {
    if (!point.is_object() || !point.contains(name)) {
      return std::unexpected(args.invalid("at", "missing field `" + std::string(name) + "`"));
    }
    auto value = decode(point.at(name));
    if (!value) return std::unexpected(args.invalid("at", value.error()));
    return value;
  };
  if (tag == "Physical") {
    auto decode = [](const json& j) { return bridge::Decode<std::int32_t>::from(j); };
    auto x = coordinate("x", decode);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = coordinate("y", decode);
    if (!y) return std::unexpected(std::move(y.error()));
    return std::optional<MenuPoint>{PhysicalPoint{*x, *y}};
  }
  if (tag == "Logical") {
    auto decode = [](const json& j) { return bridge::Decode<double>::from(j); };
    auto x = coordinate("x", decode);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = coordinate("y", decode);
    if (!y) return std::unexpected(std::move(y.error()));
    return std::optional<MenuPoint>{LogicalPoint{*x, *y}};
  }
  return std::unexpected(
      args.invalid("at", "unknown variant `" + tag + "`, expected `Physical` or `Logical`"));
}

// Runs fn on the GUI thread for a pool command and waits.
template <class F>
auto on_gui(const Call& call, F fn) {
  return bridge::call_gui(call.request().runtime->host(), std::move(fn));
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

}  // namespace

bridge::GroupPtr make_menu_group(const app::Context& context, MenuPorts ports) {
  using bridge::RunOn;
  auto env = std::make_shared<Env>(Env{context, ports});
  auto with_target = [env](std::initializer_list<Kind> kinds, auto fn) {
    return [env, kinds = std::vector<Kind>(kinds), fn](Call& call) -> Reply {
      auto node = target(*env, call, kinds);
      if (!node) return bridge::fail(node.error());
      return fn(call, **node);
    };
  };
  // A command on a Check entry named by `rid` alone.
  auto with_check = [env](auto fn) {
    return [env, fn](Call& call) -> Reply {
      auto rid = call.args().required<ResourceId>("rid");
      if (!rid) return bridge::fail(rid.error());
      ResourceTablePtr table = env->ports.resources.web_view_table(call.request().webview_label);
      if (!table) return bridge::fail(invalid_resource_id(*rid));
      auto node = table->get_as<Node>(*rid, ResourceKind::check);
      if (!node) return bridge::fail(node.error());
      return fn(call, **node);
    };
  };
  // The root menu named by `rid` (a "Menu" entry).
  auto menu_of = [env](const Call& call) -> std::expected<NodePtr, std::string> {
    auto rid = call.args().required<ResourceId>("rid");
    if (!rid) return std::unexpected(std::move(rid.error()));
    ResourceTablePtr table = env->ports.resources.web_view_table(call.request().webview_label);
    if (!table) return std::unexpected(invalid_resource_id(*rid));
    return table->get_as<Node>(*rid, ResourceKind::menu);
  };

  auto rid_only = [](Call& call) -> Reply {
    auto rid = call.args().required<ResourceId>("rid");
    if (!rid) return bridge::fail(rid.error());
    return bridge::ok(nullptr);
  };

  return std::make_shared<
      const bridge::Group>(std::string(kMenuGroupName),
                           std::vector<bridge::Command>{
                               {"new", RunOn::gui,
                                [env](Call& call) { return new_item(*env, call); }},
                               {"append", RunOn::gui,
                                [env](Call& call) { return add_items(*env, call, Place::append); }},
                               {"prepend", RunOn::gui,
                                [env](Call& call) {
                                  return add_items(*env, call, Place::prepend);
                                }},
                               {"insert", RunOn::gui,
                                [env](Call& call) { return add_items(*env, call, Place::insert); }},
                               {"remove", RunOn::gui,
                                with_target(kContainers,
                                            [env](Call& call, Node& container) -> Reply {
                                              auto item = call.args().required<json>("item");
                                              if (!item) return bridge::fail(item.error());
                                              ItemForm form;
                                              if (!payload_fits(*item, &form) || !form.existing) {
                                                return bridge::fail(call.args().invalid(
                                                    "item", "expected a [resource id, kind] pair"));
                                              }
                                              ResourceTablePtr table =
                                                  env->ports.resources.web_view_table(
                                                      call.request().webview_label);
                                              auto child = table->get_as<Node>(
                                                  form.existing->first,
                                                  menu::resource_kind(form.existing->second));
                                              if (!child) return bridge::fail(child.error());
                                              if (!container.remove(**child))
                                                return bridge::fail(kNotAChild);
                                              return bridge::ok(nullptr);
                                            })},
                               {"remove_at", RunOn::gui,
                                with_target(kContainers,
                                            [env](Call& call, Node& container) -> Reply {
                                              auto position =
                                                  call.args().required<std::size_t>("position");
                                              if (!position) return bridge::fail(position.error());
                                              return reply_reference(
                                                  *env, call, container.remove_at(*position), true);
                                            })},
                               {"items", RunOn::gui,
                                with_target(kContainers,
                                            [env](Call& call, Node& container) -> Reply {
                                              json out = json::array();
                                              for (const NodePtr& child : container.children()) {
                                                auto rid = add_to_table(*env, call, child);
                                                if (!rid) return bridge::fail(rid.error());
                                                out.push_back(reference_of(*rid, *child));
                                              }
                                              return bridge::ok(out);
                                            })},
                               {"get", RunOn::gui,
                                with_target(kContainers,
                                            [env](Call& call, Node& container) -> Reply {
                                              auto id = call.args().required<std::string>("id");
                                              if (!id) return bridge::fail(id.error());
                                              for (const NodePtr& child : container.children()) {
                                                if (child->id() == *id)
                                                  return reply_reference(*env, call, child, true);
                                              }
                                              return bridge::ok(nullptr);
                                            })},
                               {"popup", RunOn::pool,
                                with_target(kContainers,
                                            [env](Call& call, Node& container) -> Reply {
                                              auto window = window_arg(call);
                                              if (!window) return bridge::fail(window.error());
                                              auto at = point_arg(call.args());
                                              if (!at) return bridge::fail(at.error());
                                              NodePtr menu = container.shared_from_this();
                                              auto shown = on_gui(
                                                  call, [&]() -> std::expected<void, std::string> {
                                                    if (!env->ports.native.has_window(*window))
                                                      return {};
                                                    auto fits = check_menu_size(*menu);
                                                    if (!fits) return fits;
                                                    env->ports.native.popup(*window, menu, *at);
                                                    return {};
                                                  });
                                              if (!shown) return bridge::fail(shown.error());
                                              return bridge::ok(nullptr);
                                            })},
                               {"create_default", RunOn::gui,
                                [env](Call& call) -> Reply {
                                  return reply_reference(*env, call, default_menu(env->context),
                                                         false);
                                }},
                               {"set_as_app_menu", RunOn::pool,
                                [env, menu_of](Call& call) -> Reply {
                                  auto menu = menu_of(call);
                                  if (!menu) return bridge::fail(menu.error());
                                  auto previous =
                                      on_gui(call, [&]() -> std::expected<NodePtr, std::string> {
                                        auto fits = check_menu_size(**menu);
                                        if (!fits) return std::unexpected(std::move(fits.error()));
                                        return env->ports.native.set_app_menu(*menu);
                                      });
                                  if (!previous) return bridge::fail(previous.error());
                                  return reply_reference(*env, call, *previous, false);
                                }},
                               {"set_as_window_menu", RunOn::pool,
                                [env, menu_of](Call& call) -> Reply {
                                  auto menu = menu_of(call);
                                  if (!menu) return bridge::fail(menu.error());
                                  auto window = window_arg(call);
                                  if (!window) return bridge::fail(window.error());
                                  auto previous = on_gui(
                                      call,
                                      [&]() -> std::expected<std::optional<NodePtr>, std::string> {
                                        if (!env->ports.native.has_window(*window))
                                          return std::nullopt;
                                        auto fits = check_menu_size(**menu);
                                        if (!fits) return std::unexpected(std::move(fits.error()));
                                        return env->ports.native.set_window_menu(*window, *menu);
                                      });
                                  if (!previous) return bridge::fail(previous.error());
                                  if (!*previous) return bridge::ok(nullptr);
                                  return reply_reference(*env, call, **previous, false);
                                }},
                               {"text", RunOn::gui,
                                with_target(
                                    kTexts,
                                    [](Call&, Node& node) { return bridge::ok(node.text()); })},
                               {"set_text", RunOn::gui,
                                with_target(kTexts,
                                            [](Call& call, Node& node) -> Reply {
                                              auto text = call.args().required<std::string>("text");
                                              if (!text) return bridge::fail(text.error());
                                              node.set_text(std::move(*text));
                                              return bridge::ok(nullptr);
                                            })},
                               {"is_enabled", RunOn::gui,
                                with_target(
                                    kEnables,
                                    [](Call&, Node& node) { return bridge::ok(node.enabled()); })},
                               {"set_enabled", RunOn::gui,
                                with_target(kEnables,
                                            [](Call& call, Node& node) -> Reply {
                                              auto enabled = call.args().required<bool>("enabled");
                                              if (!enabled) return bridge::fail(enabled.error());
                                              node.set_enabled(*enabled);
                                              return bridge::ok(nullptr);
                                            })},
                               {"set_accelerator", RunOn::gui,
                                with_target(kAccelerators,
                                            [](Call& call, Node& node) -> Reply {
                                              auto text =
                                                  call.args().optional<std::string>("accelerator");
                                              if (!text) return bridge::fail(text.error());
                                              node.set_accelerator(
                                                  *text ? menu::parse_accelerator(**text)
                                                        : std::nullopt);
                                              return bridge::ok(nullptr);
                                            })},
                               {"is_checked", RunOn::gui, with_check([](Call&, Node& node) {
                                  return bridge::ok(node.checked());
                                })},
                               {"set_checked", RunOn::gui,
                                with_check([](Call& call, Node& node) -> Reply {
                                  auto checked = call.args().required<bool>("checked");
                                  if (!checked) return bridge::fail(checked.error());
                                  node.set_checked(*checked);
                                  return bridge::ok(nullptr);
                                })},
                               {"set_icon", RunOn::gui,
                                with_target(kIcons,
                                            [env](Call& call, Node& node) -> Reply {
                                              auto value = call.args().optional<json>("icon");
                                              if (!value) return bridge::fail(value.error());
                                              auto form = decode_icon(value->value_or(json()));
                                              if (!form)
                                                return bridge::fail(
                                                    call.args().invalid("icon", form.error()));
                                              ResourceTablePtr table =
                                                  env->ports.resources.web_view_table(
                                                      call.request().webview_label);
                                              if (!table)
                                                return bridge::fail(
                                                    "failed to acquire webview reference");
                                              ResourceTable::Lock lock = table->lock();
                                              auto icon = icon_of(*form, lock);
                                              if (!icon) return bridge::fail(icon.error());
                                              if (*icon) node.set_icon(std::move(**icon));
                                              return bridge::ok(nullptr);
                                            })},
                               // Menus with these roles exist on another desktop only; the
                               // `rid` is still read.
                               {"set_as_windows_menu_for_nsapp", RunOn::gui, rid_only},
                               {"set_as_help_menu_for_nsapp", RunOn::gui, rid_only},
                           });
}

}  // namespace commands
