// The toolkit-neutral menu model: menus, submenus and items as shared nodes that pages hold
// by resource id. One node may sit in several menus; every native realisation is built from
// the model, so a change shows wherever the node appears. GUI thread only, except that a node
// may be released on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/image.h"
#include "commands/resource_table.h"

namespace commands::menu {

enum class Kind : std::uint8_t { menu, menu_item, predefined, submenu, check, icon };

// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon".
std::string_view kind_name(Kind kind) noexcept;
std::optional<Kind> kind_from_name(std::string_view name) noexcept;
ResourceKind resource_kind(Kind kind) noexcept;

enum class Predefined : std::uint8_t {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  services,
  bring_all_to_front,
  about,
};

std::optional<Predefined> predefined_from_name(std::string_view name) noexcept;
// The label shown when the page gives none ("&Copy", ...); empty for the separator.
std::string_view default_label(Predefined item) noexcept;

struct AboutMetadata {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website,
      website_label, credits;
  std::vector<std::string> authors;
  ImagePtr icon;
};

enum Modifier : std::uint8_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

struct Accelerator {
  std::uint8_t modifiers = 0;
  // The main key: an upper-case letter, a digit, "F1".."F24", or a named key ("Enter",
  // "Space", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
  // "PageDown", "Up", "Down", "Left", "Right") or one punctuation character.
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// "Shift + Alt + K": modifiers first, then exactly one main key, joined by "+" (spaces
// around the parts ignored, names without regard to case). nullopt when it does not parse.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// "&File" -> "_File": an ampersand marks the mnemonic letter, "&&" is one ampersand, and an
// underscore is shown as it is.
std::string mnemonic_label(std::string_view text);

// A native icon name the page may give; accepted and drawn as nothing here.
bool is_native_icon_name(std::string_view name) noexcept;

// What a realisation draws for an icon: nothing, or an image (a native icon name draws
// nothing on this platform).
struct Icon {
  ImagePtr image;
};

class Node;
using NodePtr = std::shared_ptr<Node>;

// Called (on the GUI thread) after any change to any node, so realisations can follow.
void set_change_listener(std::function<void()> listener);

class Node final : public Resource, public std::enable_shared_from_this<Node> {
 public:
  // `id` empty: the next number of the process-wide counter.
  Node(Kind kind, std::string id);

  ResourceKind kind() const noexcept override { return resource_kind(kind_); }
  Kind node_kind() const noexcept { return kind_; }
  const std::string& id() const noexcept { return id_; }

  const std::string& text() const noexcept { return text_; }
  void set_text(std::string text);
  bool enabled() const noexcept { return enabled_; }
  void set_enabled(bool enabled);
  bool checked() const noexcept { return checked_; }
  void set_checked(bool checked);
  const std::optional<Accelerator>& accelerator() const noexcept { return accelerator_; }
  void set_accelerator(std::optional<Accelerator> accelerator);
  const ImagePtr& icon() const noexcept { return icon_; }
  void set_icon(ImagePtr icon);

  Predefined predefined() const noexcept { return predefined_; }
  const AboutMetadata& about() const noexcept { return about_; }
  void set_predefined(Predefined item, AboutMetadata about);

  bool has_children() const noexcept { return kind_ == Kind::menu || kind_ == Kind::submenu; }
  const std::vector<NodePtr>& children() const noexcept { return children_; }
  void append(NodePtr child);
  void prepend(NodePtr child);
  // False when position is past the end; nothing is inserted then.
  bool insert(NodePtr child, std::size_t position);
  // False when it is not a child.
  bool remove(const Node& child);
  NodePtr remove_at(std::size_t position);

  // Keeps `held` (its handler's registration) for as long as the node lives; replaces what it
  // held before.
  void hold_while_alive(std::shared_ptr<void> held) { held_ = std::move(held); }

 private:
  const Kind kind_;
  const std::string id_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<Accelerator> accelerator_;
  ImagePtr icon_;
  Predefined predefined_ = Predefined::separator;
  AboutMetadata about_;
  std::vector<NodePtr> children_;
  std::shared_ptr<void> held_;
};

// Whether `inner` is `outer` or sits anywhere below it. Adding `child` to `parent` would make a
// menu contain itself exactly when contains(child, parent).
bool contains(const Node& outer, const Node& inner);

// How many items a realisation of `menu` builds: each child once per place it appears, with
// everything below it, the root not counted. A node shared by several menus is counted once
// per appearance, so a chain of menus each holding the next one twice counts 2 + 4 + 8 + ...
// Counting stops just above `limit` (the result is then limit + 1), so it is linear in the
// distinct nodes whatever the sharing.
std::size_t realised_items(const Node& menu, std::size_t limit);

// The widest level of `menu`: the most direct children any one container in it has.
std::size_t widest_level(const Node& menu);

// The next number of the counter, as text ("1", "2", ...).
std::string next_automatic_id();

}  // namespace commands::menu
