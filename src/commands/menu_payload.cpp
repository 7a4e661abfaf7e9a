#include "commands/menu_payload.h"

#include <vector>

namespace commands {

using menu::Kind;
using nlohmann::json;

namespace {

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

std::expected<Kind, std::string> kind_named(std::string_view name) {
  auto kind = menu::kind_from_name(name);
  if (!kind) {
    return std::unexpected(
        "unknown variant `" + std::string(name) +
        "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");
  }
  return *kind;
}

}  // namespace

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

std::expected<IconSpec, std::string> decode_icon(const json& value) {
  if (value.is_null()) return IconSpec{};
  if (value.is_string() && menu::is_native_icon_name(value.get_ref<const std::string&>())) {
    return IconSpec{true, std::nullopt};
  }
  auto image = bridge::Decode<ImageValue>::from(value);
  if (!image) return std::unexpected(std::move(image.error()));
  return IconSpec{false, std::move(*image)};
}

std::expected<ItemForm, std::string> new_item_form(Kind kind, const json& opts) {
  ItemForm form;
  form.kind = kind;
  auto id = field<std::string>(opts, "id");
  auto text = field<std::string>(opts, "text");
  auto enabled = field<bool>(opts, "enabled");
  auto checked = field<bool>(opts, "checked");
  auto accelerator = field<std::string>(opts, "accelerator");
  for (const auto* failed : {&id, &text, &accelerator}) {
    if (!*failed) return std::unexpected(failed->error());
  }
  for (const auto* failed : {&enabled, &checked}) {
    if (!*failed) return std::unexpected(failed->error());
  }
  form.id = *id;
  form.text = *text;
  form.enabled = *enabled;
  const bool item_kind = kind == Kind::menu_item || kind == Kind::check || kind == Kind::icon;
  if (item_kind) form.accelerator = *accelerator;
  if (kind == Kind::check) form.checked = checked->value_or(false);
  if ((kind == Kind::icon || kind == Kind::submenu) && opts.contains("icon")) {
    auto icon = decode_icon(opts.at("icon"));
    if (!icon) return std::unexpected(std::move(icon.error()));
    form.icon = std::move(*icon);
  }
  if (kind == Kind::menu || kind == Kind::submenu) {
    form.enabled = kind == Kind::menu ? std::nullopt : form.enabled;
    if (opts.contains("items") && !opts.at("items").is_null()) {
      if (!items_fit(opts.at("items"))) return std::unexpected(std::string(kNoForm));
      form.items = &opts.at("items");
    }
  }
  if (kind == Kind::predefined) {
    if (opts.contains("item") && !opts.at("item").is_null()) {
      auto item = decode_predefined(opts.at("item"));
      if (!item) return std::unexpected(std::string("unknown predefined menu item"));
      form.predefined = std::move(*item);
    }
  }
  return form;
}

std::expected<AboutForm, std::string> decode_about(const json& value) {
  AboutForm form;
  if (value.is_null()) return form;
  menu::AboutMetadata& about = form.about;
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
    form.icon = std::move(*image);
  }
  return form;
}

}  // namespace commands

namespace bridge {

using commands::menu::Kind;
using nlohmann::json;

std::expected<Kind, std::string> Decode<Kind>::from(const json& value) {
  auto name = Decode<std::string>::from(value);
  if (!name) return std::unexpected(std::move(name.error()));
  return commands::kind_named(*name);
}

std::expected<Kind, std::string> Decode<Kind>::from(const json_engine::JsonValue& value) {
  auto name = Decode<std::string_view>::from(value);
  if (!name) return std::unexpected(std::move(name.error()));
  return commands::kind_named(*name);
}

std::expected<commands::MenuPoint, std::string> Decode<commands::MenuPoint>::from(const json& v) {
  using commands::LogicalPoint;
  using commands::MenuPoint;
  using commands::PhysicalPoint;
  const std::string_view expected = "a `Physical` or `Logical` position";
  if (!v.is_object() || v.size() != 1) return std::unexpected(detail::invalid_type(v, expected));
  // Named members rather than a structured binding, which clang 14 cannot capture below.
  const auto entry = *v.items().begin();
  const std::string& tag = entry.key();
  const json& point = entry.value();
  auto coordinate = [&](const char* name, auto decode) -> decltype(decode(json())) {
    if (!point.is_object() || !point.contains(name))
      return std::unexpected("missing field `" + std::string(name) + "`");
    return decode(point.at(name));
  };
  if (tag == "Physical") {
    auto decode = [](const json& j) { return Decode<std::int32_t>::from(j); };
    auto x = coordinate("x", decode);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = coordinate("y", decode);
    if (!y) return std::unexpected(std::move(y.error()));
    return MenuPoint{PhysicalPoint{*x, *y}};
  }
  if (tag == "Logical") {
    auto decode = [](const json& j) { return Decode<double>::from(j); };
    auto x = coordinate("x", decode);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = coordinate("y", decode);
    if (!y) return std::unexpected(std::move(y.error()));
    return MenuPoint{LogicalPoint{*x, *y}};
  }
  return std::unexpected("unknown variant `" + tag + "`, expected `Physical` or `Logical`");
}

}  // namespace bridge
