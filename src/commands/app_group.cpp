/*
 * Builds a command group whose replies are read from the application context when a command is
 * called, not when the group is made. The one-argument factory forwards to the two-argument one
 * with the real package-kind lookup. The finished group is shared as const, so its command list
 * stays fixed after construction.
 */
#include "commands/app_group.h"

#include <nlohmann/json.hpp>

namespace commands {

std::optional<std::string_view> bundle_type_name(std::optional<app::BundleKind> kind) {
  if (!kind) return std::nullopt;
  switch (*kind) {
    case app::BundleKind::Deb:
      return "deb";
    case app::BundleKind::Rpm:
      return "rpm";
    case app::BundleKind::AppImage:
      return "appimage";
    case app::BundleKind::Msi:
      return "msi";
    case app::BundleKind::Nsis:
      return "nsis";
  }
  // Reached when the value matches none of the enumerators above, so an unexpected kind is
  // reported like an unknown one.
  return std::nullopt;
}

bridge::GroupPtr make_app_group(const app::Context& context) {
  return make_app_group(context, [] { return app::bundle_kind(); });
}

// Every command here takes no arguments, so the body is never read. Listener registration
// does not exist on this platform and falls through to "not found".
bridge::GroupPtr make_app_group(const app::Context& context,
                                std::function<std::optional<app::BundleKind>()> bundle_kind) {
  using bridge::Call;
  using bridge::RunOn;
  // The handlers keep this pointer rather than a copy, so the context must outlive the group.
  const app::Context* c = &context;
  return std::make_shared<const bridge::Group>(
      std::string(kAppGroupName),
      std::vector<bridge::Command>{
          {"version", RunOn::gui, [c](Call&) { return bridge::ok(c->version().text); }},
          {"name", RunOn::gui, [c](Call&) { return bridge::ok(c->product_name()); }},
          {"shell_version", RunOn::gui, [c](Call&) { return bridge::ok(c->runtime_version()); }},
          {"identifier", RunOn::gui, [c](Call&) { return bridge::ok(c->identifier()); }},
          {"bundle_type", RunOn::gui,
           [kind = std::move(bundle_kind)](Call&) {
             // The view points at a string literal, so it stays valid until the JSON value is
             // built from it.
             std::optional<std::string_view> name = bundle_type_name(kind());
             return bridge::ok(name ? nlohmann::json(*name) : nlohmann::json(nullptr));
           }},
          {"supports_multiple_windows", RunOn::gui, [](Call&) { return bridge::ok(true); }},
      });
}

}  // namespace commands
