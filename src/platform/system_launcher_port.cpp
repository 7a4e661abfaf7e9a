/*
 * Hands out one shared launcher that forwards each open request to commands::open_url.
 */
#include "platform/system_launcher_port.h"

#include "commands/launcher.h"

namespace platform {
namespace {

class SystemLauncherPort final : public commands::LauncherPort {
 public:
  std::expected<void, std::string> open(std::string_view target,
                                        std::optional<std::string_view> program) override {
    return commands::open_url(target, program);
  }
};

}  // namespace

std::shared_ptr<commands::LauncherPort> system_launcher() {
  // Built on the first call; the language lets only one thread initialise it while others wait.
  static const auto launcher = std::make_shared<SystemLauncherPort>();
  return launcher;
}

}  // namespace platform
