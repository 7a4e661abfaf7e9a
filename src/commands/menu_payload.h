// The JSON forms of the menu group's arguments: a menu item's payload (an existing item's
// [resource id, kind] pair or a new item's fields, tried form after form in a fixed order),
// the options of `new`, About metadata, and the `kind` and `at` arguments.
//
// An item payload is matched against several forms in turn, so it is read from its nlohmann
// value here rather than through one `Decode<T>`; a form keeps a pointer to the `items` it
// was read from, valid while that value lives.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "commands/image.h"
#include "commands/menu_model.h"
#include "commands/resource_table.h"

namespace commands {

inline constexpr std::string_view kNoForm = "data did not match any form of a menu item payload";

struct PhysicalPoint {
  std::int32_t x = 0, y = 0;
};
struct LogicalPoint {
  double x = 0, y = 0;
};
using MenuPoint = std::variant<PhysicalPoint, LogicalPoint>;

struct IconSpec {
  // Neither set: no icon (null). `native`: a native icon name, which draws nothing here.
  bool native = false;
  std::optional<ImageValue> image;
};

struct PredefinedSpec {
  menu::Predefined item = menu::Predefined::separator;
  nlohmann::json about;  // the About metadata object, or null
};

// Everything a new node is made from; the fields a kind has no use for stay empty.
struct ItemForm {
  menu::Kind kind = menu::Kind::menu_item;
  std::optional<std::string> id, text, accelerator;
  std::optional<bool> enabled, checked;
  std::optional<IconSpec> icon;
  std::optional<PredefinedSpec> predefined;
  std::optional<std::uint32_t> handler;
  const nlohmann::json* items = nullptr;
  // An existing item: [resource id, kind].
  std::optional<std::pair<ResourceId, menu::Kind>> existing;
};

// Whether `value` fits one of the item payload forms; the form it fits goes to `out` when
// given.
bool payload_fits(const nlohmann::json& value, ItemForm* out);
// Whether `items` is an array of which every element fits a payload form.
bool items_fit(const nlohmann::json& items);

std::expected<IconSpec, std::string> decode_icon(const nlohmann::json& value);

// The form `new` makes an item of `kind` from, out of its `options` object; the error is the
// cause given for the `options` argument.
std::expected<ItemForm, std::string> new_item_form(menu::Kind kind, const nlohmann::json& options);

// About metadata without its icon, and the icon's value when one is given.
struct AboutForm {
  menu::AboutMetadata about;
  std::optional<ImageValue> icon;
};
// Null gives empty metadata. The error names the field.
std::expected<AboutForm, std::string> decode_about(const nlohmann::json& value);

}  // namespace commands

namespace bridge {

// One of the six kind names.
template <>
struct Decode<commands::menu::Kind> {
  static std::expected<commands::menu::Kind, std::string> from(const nlohmann::json& value);
  static std::expected<commands::menu::Kind, std::string> from(const json_engine::JsonValue& value);
};

// {"Physical": {"x", "y"}} in integers or {"Logical": {"x", "y"}} in floating point.
template <>
struct Decode<commands::MenuPoint> {
  static std::expected<commands::MenuPoint, std::string> from(const nlohmann::json& value);
};

}  // namespace bridge
