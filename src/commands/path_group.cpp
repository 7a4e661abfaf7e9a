/*
 * Turns page requests for directory lookups and path-string work into replies, with the path logic
 * itself left to path_ops and resolve_directory. A handler first decodes its arguments and returns
 * the decoding error at once, then runs the operation and encodes the outcome. Handlers run on the
 * GUI side. The two that depend on the process environment share one immutable state object, built
 * when the group is made; the others use nothing but their arguments.
 */
#include "commands/path_group.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "commands/path_ops.h"
#include "json/json_write.h"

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
        // The bound is tested on the 64-bit value because the cast would wrap: 4294967297 would
        // become 1 and pass as a real code. Zero gets through here, so base_directory_from_code
        // decides on it.
        if (code <= 23) directory = commands::base_directory_from_code(static_cast<int>(code));
      } else {
        // In parsed JSON only negative numbers arrive here, since nlohmann stores the others as
        // unsigned.
        directory = commands::base_directory_from_code(value.get<std::int64_t>());
      }
      if (directory) return *directory;
      return std::unexpected("invalid value: " + detail::describe(value) + ", expected " +
                             std::string(kExpected));
    }
    // A float such as 3.0 is not an integer to nlohmann, so it ends here as a type error.
    return std::unexpected(detail::invalid_type(value, kExpected));
  }
};

}  // namespace bridge

namespace commands {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::RunOn;
using Result = std::expected<std::string, std::string>;

// Paths from the environment may not be UTF-8; such a path cannot be sent as a JSON
// string, and the page gets the serialiser's message rather than a mangled path.
Reply path_reply(const Result& result) {
  if (!result) return bridge::fail(result.error());
  auto text = json_engine::json_string_text(*result, json_engine::InvalidUtf8::fail);
  if (!text) return bridge::fail(text.error());
  return bridge::ok_json_text(std::move(*text));
}

// The one-path commands: decode "path", reply with what op makes of it.
template <class Op>
bridge::Routine with_path(Op op) {
  return [op](Call& call) -> Reply {
    auto path = call.args().required<std::string_view>("path");
    if (!path) return bridge::fail(path.error());
    return path_reply(op(*path));
  };
}

// Held through a shared_ptr to const, so it lives as long as a handler that captured it and needs
// no lock for its fields.
struct PathState {
  AppNames names;
  Environment env;
};

}  // namespace

bridge::GroupPtr make_path_group(const app::Context& context) {
  return make_path_group(context, Environment::system());
}

bridge::GroupPtr make_path_group(const app::Context& context, Environment env) {
  // resolve calls current_dir unconditionally, and calling an empty std::function throws. This has
  // to precede the move into the const state.
  if (!env.current_dir) env.current_dir = path_ops::system_current_dir;
  auto state = std::make_shared<const PathState>(
      PathState{{context.identifier(), context.product_name()}, std::move(env)});
  return std::make_shared<const bridge::Group>(
      std::string(kPathGroupName),
      std::vector<bridge::Command>{
          {"resolve_directory", RunOn::gui,
           [state](Call& call) -> Reply {
             const bridge::Args args = call.args();
             auto directory = args.required<BaseDirectory>("directory");
             if (!directory) return bridge::fail(directory.error());
             auto path = args.optional<std::string>("path");
             // Two layers: the outer one fails on a bad value, the inner one is empty when no path
             // was given.
             if (!path) return bridge::fail(path.error());
             return path_reply(
                 commands::resolve_directory(*directory, *path, state->env, state->names));
           }},
          {"resolve", RunOn::gui,
           [state](Call& call) -> Reply {
             auto paths = call.args().required<std::vector<std::string>>("paths");
             if (!paths) return bridge::fail(paths.error());
             // An absolute entry discards what came before it: "/a" then "../b" gives "/b". The
             // working directory is read first even so, and a failure there fails the call.
             return path_reply(path_ops::resolve(*paths, state->env.current_dir));
           }},
          {"normalize", RunOn::gui,
           with_path([](std::string_view p) { return Result(path_ops::normalize(p)); })},
          {"join", RunOn::gui,
           [](Call& call) -> Reply {
             auto paths = call.args().required<std::vector<std::string_view>>("paths");
             if (!paths) return bridge::fail(paths.error());
             // The joined path is written once, where its reply text is.
             std::string text = path_ops::join(*paths, "\"");
             // For "a" and "/b", text is now an opening quote followed by a/b, not yet valid JSON,
             // so it may be sent only after this step succeeds.
             auto done = json_engine::finish_json_string(text, json_engine::InvalidUtf8::fail);
             if (!done) return bridge::fail(done.error());
             return bridge::ok_json_text(std::move(text));
           }},
          {"dirname", RunOn::gui,
           with_path([](std::string_view p) { return path_ops::dirname(p); })},
          {"extname", RunOn::gui,
           with_path([](std::string_view p) { return path_ops::extname(p); })},
          {"basename", RunOn::gui,
           [](Call& call) -> Reply {
             const bridge::Args args = call.args();
             auto path = args.required<std::string_view>("path");
             if (!path) return bridge::fail(path.error());
             auto ext = args.optional<std::string_view>("ext");
             if (!ext) return bridge::fail(ext.error());
             // The extension is cut as a plain suffix, dot included only if given: "a.txt" with
             // "txt" gives "a.".
             return path_reply(path_ops::basename(*path, *ext));
           }},
          {"is_absolute", RunOn::gui,
           [](Call& call) -> Reply {
             auto path = call.args().required<std::string_view>("path");
             if (!path) return bridge::fail(path.error());
             return bridge::ok(path_ops::is_absolute(*path));
           }},
      });
}

}  // namespace commands
