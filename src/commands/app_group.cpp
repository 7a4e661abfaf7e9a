#include "commands/app_group.h"

#include <nlohmann/json.hpp>

namespace commands {
namespace {

class AppGroup final : public bridge::Group {
 public:
  AppGroup(const app::Context& context, std::function<std::optional<app::BundleKind>()> bundle_kind)
      : context_(context), bundle_kind_(std::move(bundle_kind)) {}

  std::string_view name() const override { return kAppGroupName; }

  // Every command here takes no arguments, so the body is never read. Listener
  // registration does not exist on this platform and falls through to "not found".
  bool handle(std::string_view command, bridge::Request& /*request*/,
              const bridge::ReplySinkPtr& sink) override {
    if (command == "name") {
      sink->ok(context_.product_name());
    } else if (command == "version") {
      sink->ok(context_.version().text);
    } else if (command == "identifier") {
      sink->ok(context_.identifier());
    } else if (command == "shell_version") {
      sink->ok(context_.runtime_version());
    } else if (command == "bundle_type") {
      std::optional<std::string_view> kind = bundle_type_name(bundle_kind_());
      sink->ok(kind ? nlohmann::json(*kind) : nlohmann::json(nullptr));
    } else if (command == "supports_multiple_windows") {
      sink->ok(true);
    } else {
      return false;
    }
    return true;
  }

 private:
  const app::Context& context_;
  std::function<std::optional<app::BundleKind>()> bundle_kind_;
};

}  // namespace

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
  return std::nullopt;
}

std::unique_ptr<bridge::Group> make_app_group(const app::Context& context) {
  return make_app_group(context, [] { return app::bundle_kind(); });
}

std::unique_ptr<bridge::Group> make_app_group(
    const app::Context& context, std::function<std::optional<app::BundleKind>()> bundle_kind) {
  return std::make_unique<AppGroup>(context, std::move(bundle_kind));
}

}  // namespace commands
