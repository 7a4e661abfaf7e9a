#include "commands/path_group.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "commands/path_ops.h"

namespace bridge {

// A base-directory code is an integer from 1 to 23; anything else is a decoding error.
template <>
struct Decode<commands::BaseDirectory> {
  static std::expected<commands::BaseDirectory, std::string> from(const nlohmann::json& value) {
    static constexpr std::string_view kExpected = "a base directory code from 1 to 23";
    // nlohmann counts unsigned numbers as integers too.
    if (value.is_number_integer()) {
      std::optional<commands::BaseDirectory> directory;
      if (value.is_number_unsigned()) {
        const auto code = value.get<std::uint64_t>();
        if (code <= 23) directory = commands::base_directory_from_code(static_cast<int>(code));
      } else {
        directory = commands::base_directory_from_code(value.get<std::int64_t>());
      }
      if (directory) return *directory;
      return std::unexpected("invalid value: " + detail::describe(value) + ", expected " +
                             std::string(kExpected));
    }
    return std::unexpected(detail::invalid_type(value, kExpected));
  }
};

}  // namespace bridge

namespace commands {
namespace {

using Result = std::expected<std::string, std::string>;

// Paths from the environment may not be UTF-8; such a path cannot be sent as a JSON
// string, and the page gets the serialiser's message rather than a mangled path.
void reply_path(const bridge::ReplySinkPtr& sink, const Result& result) {
  if (!result) {
    sink->fail(result.error());
    return;
  }
  try {
    sink->ok_json_text(nlohmann::json(*result).dump());
  } catch (const nlohmann::json::exception& e) {
    sink->fail(bridge::detail::strip_json_exception_prefix(e.what()));
  }
}

class PathGroup final : public bridge::Group {
 public:
  PathGroup(const app::Context& context, Environment env)
      : names_{context.identifier(), context.product_name()}, env_(std::move(env)) {
    if (!env_.current_dir) env_.current_dir = path_ops::system_current_dir;
  }

  std::string_view name() const override { return kPathGroupName; }

  bool handle(std::string_view command, bridge::Request& request,
              const bridge::ReplySinkPtr& sink) override {
    const bridge::Args args(request, command);
    if (command == "resolve_directory") {
      resolve_directory(args, sink);
    } else if (command == "resolve") {
      resolve(args, sink);
    } else if (command == "normalize") {
      with_path(args, sink, [](const std::string& p) { return Result(path_ops::normalize(p)); });
    } else if (command == "join") {
      join(args, sink);
    } else if (command == "dirname") {
      with_path(args, sink, [](const std::string& p) { return path_ops::dirname(p); });
    } else if (command == "extname") {
      with_path(args, sink, [](const std::string& p) { return path_ops::extname(p); });
    } else if (command == "basename") {
      basename(args, sink);
    } else if (command == "is_absolute") {
      auto path = args.required<std::string>("path");
      if (!path) {
        sink->fail(path.error());
      } else {
        sink->ok(path_ops::is_absolute(*path));
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  void resolve_directory(const bridge::Args& args, const bridge::ReplySinkPtr& sink) const {
    auto directory = args.required<BaseDirectory>("directory");
    if (!directory) return void(sink->fail(directory.error()));
    auto path = args.optional<std::string>("path");
    if (!path) return void(sink->fail(path.error()));
    reply_path(sink, commands::resolve_directory(*directory, *path, env_, names_));
  }

  void resolve(const bridge::Args& args, const bridge::ReplySinkPtr& sink) const {
    auto paths = args.required<std::vector<std::string>>("paths");
    if (!paths) return void(sink->fail(paths.error()));
    reply_path(sink, path_ops::resolve(*paths, env_.current_dir));
  }

  void join(const bridge::Args& args, const bridge::ReplySinkPtr& sink) const {
    auto paths = args.required<std::vector<std::string>>("paths");
    if (!paths) return void(sink->fail(paths.error()));
    reply_path(sink, path_ops::join(*paths));
  }

  void basename(const bridge::Args& args, const bridge::ReplySinkPtr& sink) const {
    auto path = args.required<std::string>("path");
    if (!path) return void(sink->fail(path.error()));
    auto ext = args.optional<std::string>("ext");
    if (!ext) return void(sink->fail(ext.error()));
    reply_path(sink, path_ops::basename(*path, *ext));
  }

  template <class F>
  static void with_path(const bridge::Args& args, const bridge::ReplySinkPtr& sink, F op) {
    auto path = args.required<std::string>("path");
    if (!path) return void(sink->fail(path.error()));
    reply_path(sink, op(*path));
  }

  AppNames names_;
  Environment env_;
};

}  // namespace

std::unique_ptr<bridge::Group> make_path_group(const app::Context& context) {
  return make_path_group(context, Environment::system());
}

std::unique_ptr<bridge::Group> make_path_group(const app::Context& context, Environment env) {
  return std::make_unique<PathGroup>(context, std::move(env));
}

}  // namespace commands
