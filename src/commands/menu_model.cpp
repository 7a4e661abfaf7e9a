/*
 * Holds the menu model: the nodes, the names of kinds and predefined items, and the reading of
 * accelerators and mnemonic marks. Edits to a Node store the new value and then call changed(),
 * which tells the one listener that something is different, but not what. Nodes are shared, so one
 * may sit in several menus or, if callers let it, inside itself. The walks at the end, contains,
 * realised_items and widest_level, are written to finish on such graphs as well.
 */
#include "commands/menu_model.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "url/utf8.h"

namespace commands::menu {

namespace {

// Read in both directions, by kind_name and kind_from_name. The array size must match the rows: a
// larger one adds rows with an empty name, which an empty string would then match. The same goes
// for the tables below.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds = {{
    {Kind::menu, "Menu"},
    {Kind::menu_item, "MenuItem"},
    {Kind::predefined, "Predefined"},
    {Kind::submenu, "Submenu"},
    {Kind::check, "Check"},
    {Kind::icon, "Icon"},
}};

// `name` is what predefined_from_name matches; `label` is the default text, in which '&' marks the
// mnemonic letter.
struct PredefinedName {
  Predefined item;
  std::string_view name;
  std::string_view label;
};

constexpr std::array<PredefinedName, 18> kPredefined = {{
    {Predefined::separator, "Separator", ""},
    {Predefined::copy, "Copy", "&Copy"},
    {Predefined::cut, "Cut", "Cu&t"},
    {Predefined::paste, "Paste", "&Paste"},
    {Predefined::select_all, "SelectAll", "Select &All"},
    {Predefined::undo, "Undo", "Undo"},
    {Predefined::redo, "Redo", "Redo"},
    {Predefined::minimize, "Minimize", "&Minimize"},
    {Predefined::maximize, "Maximize", "Ma&ximize"},
    {Predefined::fullscreen, "Fullscreen", "Toggle Full Screen"},
    {Predefined::hide, "Hide", "&Hide"},
    {Predefined::hide_others, "HideOthers", "Hide Others"},
    {Predefined::show_all, "ShowAll", "Show All"},
    {Predefined::close_window, "CloseWindow", "C&lose Window"},
    {Predefined::quit, "Quit", "&Quit"},
    {Predefined::services, "Services", "Services"},
    {Predefined::bring_all_to_front, "BringAllToFront", "Bring All to Front"},
    {Predefined::about, "About", "&About"},
}};

// Used only to tell whether a name is known; it must match exactly, upper and lower case included.
constexpr std::array<std::string_view, 56> kNativeIcons = {
    "Add",
    "Advanced",
    "Bluetooth",
    "Bookmarks",
    "Caution",
    "ColorPanel",
    "ColumnView",
    "Computer",
    "EnterFullScreen",
    "Everyone",
    "ExitFullScreen",
    "FlowView",
    "Folder",
    "FolderBurnable",
    "FolderSmart",
    "FollowLinkFreestanding",
    "FontPanel",
    "GoLeft",
    "GoRight",
    "Home",
    "IChatTheater",
    "IconView",
    "Info",
    "InvalidDataFreestanding",
    "LeftFacingTriangle",
    "ListView",
    "LockLocked",
    "LockUnlocked",
    "MenuMixedState",
    "MenuOnState",
    "MobileMe",
    "MultipleDocuments",
    "Network",
    "Path",
    "PreferencesGeneral",
    "QuickLook",
    "RefreshFreestanding",
    "Refresh",
    "Remove",
    "RevealFreestanding",
    "RightFacingTriangle",
    "Share",
    "Slideshow",
    "SmartBadge",
    "StatusAvailable",
    "StatusNone",
    "StatusPartiallyAvailable",
    "StatusUnavailable",
    "StopProgressFreestanding",
    "StopProgress",
    "TrashEmpty",
    "TrashFull",
    "User",
    "UserAccounts",
    "UserGroup",
    "UserGuest",
};

std::atomic<std::uint64_t> g_next_id{1};

// Guards the listener alone; the nodes are not covered by it.
std::mutex g_listener_mutex;
std::function<void()> g_listener;

void changed() {
  // The listener is called from a copy with the mutex free. Otherwise one that calls
  // set_change_listener would wait for a lock its own thread holds.
  std::function<void()> listener;
  {
    std::lock_guard lock(g_listener_mutex);
    listener = g_listener;
  }
  if (listener) listener();
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters where char is signed: std::tolower is undefined for a negative value other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint8_t> modifier_of(std::string_view name) {
  const std::string n = lower(name);
  if (n == "shift") return kShift;
  // The either-or names, such as "CmdOrCtrl", stand for Control here, while a plain "Cmd" is
  // Super.
  if (n == "ctrl" || n == "control" || n == "cmdorctrl" || n == "commandorcontrol" ||
      n == "cmdorcontrol" || n == "commandorctrl") {
    return kControl;
  }
  if (n == "alt" || n == "option") return kAlt;
  if (n == "super" || n == "cmd" || n == "command" || n == "meta") return kSuper;
  return std::nullopt;
}

std::optional<std::string> main_key_of(std::string_view name) {
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    // Letters are kept in upper case, so "a" and "A" are the same key; Shift has to be named to be
    // set.
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    // '+' is left out because it separates the parts; the key comes from parse_accelerator or from
    // the name "plus".
    if (std::isgraph(c) && c != '+') return std::string(name);
    return std::nullopt;
  }
  const std::string n = lower(name);
  // At most two digits reach stoi, so it can't overflow. "f5" gives "F5", while "f0", "f05" and
  // "f25" are refused.
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' &&
      std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int number = std::stoi(n.substr(1));
    if (number >= 1 && number <= 24 && n[1] != '0') return "F" + std::to_string(number);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kNamed = {{
      {"enter", "Enter"},
      {"return", "Enter"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
  }};
  for (const auto& [from, to] : kNamed)
    if (n == from) return std::string(to);
  if (n == "plus") return "+";
  return std::nullopt;
}

}  // namespace

std::string_view kind_name(Kind kind) noexcept {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return {};
}

std::optional<Kind> kind_from_name(std::string_view name) noexcept {
  for (const auto& [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

ResourceKind resource_kind(Kind kind) noexcept {
  switch (kind) {
    case Kind::menu:
      return ResourceKind::menu;
    case Kind::menu_item:
      return ResourceKind::menu_item;
    case Kind::predefined:
      return ResourceKind::predefined;
    case Kind::submenu:
      return ResourceKind::submenu;
    case Kind::check:
      return ResourceKind::check;
    case Kind::icon:
      return ResourceKind::icon;
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind is left out.
  return ResourceKind::menu;
}

std::optional<Predefined> predefined_from_name(std::string_view name) noexcept {
  // About has a row for its label but is not found by its bare name; callers have to deal with it
  // apart, along with its metadata.
  for (const auto& p : kPredefined)
    if (p.name == name && p.item != Predefined::about) return p.item;
  return std::nullopt;
}

std::string_view default_label(Predefined item) noexcept {
  for (const auto& p : kPredefined)
    if (p.item == item) return p.label;
  return {};
}

bool is_native_icon_name(std::string_view name) noexcept {
  return std::find(kNativeIcons.begin(), kNativeIcons.end(), name) != kNativeIcons.end();
}

// Splits at '+': the last part is the key, those before it are modifiers. "Ctrl+Shift+a" gives
// Control and Shift with the key "A". One bad part spoils the whole: "Ctrl+", "a+Ctrl" and an
// empty text give nullopt.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // "Ctrl + +" splits into an empty last-but-one part and an empty last part.
  if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    parts.pop_back();
    parts.back() = "+";
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = modifier_of(parts[i]);
    if (!modifier) return std::nullopt;
    out.modifiers |= *modifier;
  }
  auto key = parts.back() == "+" ? std::optional<std::string>("+") : main_key_of(parts.back());
  if (!key) return std::nullopt;
  out.key = std::move(*key);
  return out;
}

// Turns '&' marks into GTK's '_' marks: "Cu&t" becomes "Cu_t" and "A&&B" becomes "A&B". An
// underscore in the text is doubled, "a_b" to "a__b", or GTK would take it for a mark.
std::string mnemonic_label(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&') {
      // Only a letter takes the mark: "Save & Exit" keeps its ampersand.
      std::size_t next = i + 1;
      // `next` is a separate index, so decoding doesn't move the loop, which copies the letter
      // itself on its next turns. At the end of the text, or when decoding fails, the ampersand
      // stays.
      const std::optional<char32_t> code_point =
          next < text.size() ? url::decode_utf8_code_point(text, next) : std::nullopt;
      out += code_point && u_isalpha(static_cast<UChar32>(*code_point)) ? '_' : '&';
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

void set_change_listener(std::function<void()> listener) {
  std::lock_guard lock(g_listener_mutex);
  // A change already being reported on another thread may still run the old listener after this
  // returns.
  g_listener = std::move(listener);
}

std::string next_automatic_id() {
  // Relaxed order is enough: the numbers only have to differ, and the atomic add sees to that by
  // itself.
  return std::to_string(g_next_id.fetch_add(1, std::memory_order_relaxed));
}

Node::Node(Kind kind, std::string id)
    : kind_(kind), id_(id.empty() ? next_automatic_id() : std::move(id)) {}

// Like the other setters, this tells the listener even when the value is the same as before.
void Node::set_text(std::string text) {
  text_ = std::move(text);
  changed();
}

void Node::set_enabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void Node::set_checked(bool checked) {
  checked_ = checked;
  changed();
}

void Node::set_accelerator(std::optional<Accelerator> accelerator) {
  accelerator_ = std::move(accelerator);
  changed();
}

void Node::set_icon(ImagePtr icon) {
  icon_ = std::move(icon);
  changed();
}

void Node::set_predefined(Predefined item, AboutMetadata about) {
  predefined_ = item;
  about_ = std::move(about);
  changed();
}

// `child` must not be null, and must not contain this node; add_items checks the latter with
// contains before it calls.
void Node::append(NodePtr child) {
  children_.push_back(std::move(child));
  changed();
}

void Node::prepend(NodePtr child) {
  children_.insert(children_.begin(), std::move(child));
  changed();
}

bool Node::insert(NodePtr child, std::size_t position) {
  // A position equal to the size is allowed and appends.
  if (position > children_.size()) return false;
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(child));
  changed();
  return true;
}

bool Node::remove(const Node& child) {
  // Compares addresses, not ids, which two items may share. If the node is in the list twice, only
  // the first place goes.
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&child](const NodePtr& c) { return c.get() == &child; });
  if (it == children_.end()) return false;
  // Keeps the child alive until the list is whole again and the listener has run. This may be its
  // last owner, and its end also releases what the item holds, such as a click registration.
  NodePtr removed = std::move(*it);
  children_.erase(it);
  changed();
  return true;
}

NodePtr Node::remove_at(std::size_t position) {
  // Out of range is an ordinary result: null comes back and the listener is not told.
  if (position >= children_.size()) return nullptr;
  NodePtr removed = std::move(children_[position]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  changed();
  return removed;
}

namespace {

// The walks below keep their own stack, so that a deep chain of menus cannot exhaust the
// thread's; each distinct node is visited once.
template <class Visit>
void each_distinct(const Node& root, Visit visit) {
  // The root counts as seen from the start, so a cycle back to it ends there. Raw pointers are
  // enough because parents own their children; `visit` must not edit the graph, and returns false
  // to stop.
  std::unordered_set<const Node*> seen{&root};
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (!visit(*node)) return;
    for (const NodePtr& child : node->children()) {
      if (seen.insert(child.get()).second) stack.push_back(child.get());
    }
  }
}

}  // namespace

bool contains(const Node& outer, const Node& inner) {
  bool found = false;
  each_distinct(outer, [&](const Node& node) {
    // Overwritten at each node, but the walk stops at a match, so the last value is the answer.
    // The root is visited too: a node contains itself.
    found = &node == &inner;
    return !found;
  });
  return found;
}

// Counts items as they would be built, so a shared submenu counts at each place it appears: one
// with 2 items, placed twice, gives (1+2)+(1+2) = 6. `menu` itself is not counted. A total above
// `limit`, or a cycle, gives limit + 1.
std::size_t realised_items(const Node& menu, std::size_t limit) {
  // Post-order over distinct nodes: a node's count is its children's counts plus one each.
  std::unordered_map<const Node*, std::size_t> below;
  std::unordered_set<const Node*> open{&menu};  // on the stack: met again, it is a cycle
  struct Frame {
    const Node* node;
    std::size_t next = 0;
    std::size_t sum = 0;
  };
  std::vector<Frame> stack{{&menu}};
  const std::size_t over = limit + 1;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const auto& children = frame.node->children();
    if (frame.next < children.size()) {
      const Node* child = children[frame.next].get();
      auto known = below.find(child);
      // A submenu without a total is worked out first. `next` stays put, so this frame meets the
      // same child again and then finds it in `below`. Each submenu is thus walked once, however
      // often it is shared.
      if (known == below.end() && child->has_children()) {
        // A menu inside itself would be realised without end.
        if (!open.insert(child).second) return over;
        stack.push_back({child});  // `frame` is not used again before the child is done
        continue;
      }
      const std::size_t counted = known == below.end() ? 0 : known->second;
      // Capped because sharing can double the total at each level, which would soon overflow.
      frame.sum = std::min(over, frame.sum + 1 + counted);
      ++frame.next;
      continue;
    }
    const Node* done = frame.node;
    const std::size_t sum = frame.sum;
    stack.pop_back();
    // `open` holds just the path from the root to the top frame, so a node that is merely shared
    // is not taken for a cycle.
    open.erase(done);
    below[done] = sum;
    if (sum >= over) return over;
  }
  return below[&menu];
}

std::size_t widest_level(const Node& menu) {
  std::size_t widest = 0;
  each_distinct(menu, [&](const Node& node) {
    // Counts direct children, separators included. A shared menu is as wide wherever it appears,
    // so one visit is enough.
    widest = std::max(widest, node.children().size());
    return true;
  });
  return widest;
}

}  // namespace commands::menu
