/*
 * Runs the app and path command groups as a page would, from command name and body to the reply.
 * call looks the command up in its group, runs it and sorts the reply into an Outcome, which the
 * tables compare with expected JSON. The path tests pass in a made-up environment so that results
 * do not depend on the machine, apart from the last one, which uses the real system. Replies and
 * decoding errors are compared in full, since the page sees these texts.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "bridge/group.h"
#include "bridge/reply_sink.h"
#include "bridge/request.h"
#include "commands/app_group.h"
#include "commands/path_group.h"
#include "run_command.h"

namespace {

using nlohmann::json;

// What the page would see: {"ok": value} or {"error": value}.
struct Outcome {
  // Tells a command the group lacks from one that ran but gave no JSON or error reply; ok and
  // error are empty in both cases.
  bool known = false;
  std::optional<json> ok;
  std::optional<json> error;
};

// Looks the command up first and builds a request just for one that exists. The body is moved into
// that request, so it is used up by the call.
Outcome call(const bridge::Group& group, std::string_view command, bridge::Body body) {
  Outcome out;
  const bridge::Command* found = group.find(command);
  out.known = found != nullptr;
  if (!found) return out;
  const auto reply = commands::testing::run_command(
      *found, commands::testing::request_for(group, command, std::move(body)));
  if (!reply) return out;
  // The text is parsed, so tests compare values and not spacing or key order. A reply of bytes
  // would leave both fields empty.
  if (const auto* ok = std::get_if<bridge::JsonReply>(&*reply)) out.ok = json::parse(ok->text);
  if (const auto* err = std::get_if<bridge::ErrorReply>(&*reply)) out.error = err->value;
  return out;
}

// An environment with fixed answers. The account lookup finds no home, so HOME in the given map is
// the one source for it, and a test that leaves HOME out has no home directory at all.
commands::Environment fixture_env(std::map<std::string, std::string> vars) {
  commands::Environment env;
  // The map is moved into the function object, which lets the environment be moved into a group
  // and outlive the caller's map. A name that is not in the map gives nullopt, not an empty
  // string.
  env.variable = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.account_home = [] { return std::optional<std::string>(); };
  env.executable = "/nonexistent/bin/lumora-desktop";
  // A fixed directory keeps relative paths independent of where the test program is started.
  env.current_dir = [] { return std::expected<std::string, std::string>("/work/cwd"); };
  return env;
}

// One context for the whole run; being static, it outlives the groups, so a reference to it stays
// valid.
const app::Context& context() {
  static const app::Context c;
  return c;
}

TEST(AppGroup, AnswersTheIdentityFacts) {
  // The bundle kind comes from a passed-in function, so the answer does not depend on how the test
  // program was packaged.
  auto group = commands::make_app_group(context(), [] { return app::BundleKind::AppImage; });
  EXPECT_EQ(group->name(), "app");
  const std::vector<std::pair<std::string, json>> table = {
      {"name", "Lumora"},
      {"version", "0.1.2"},
      {"identifier", "com.zoduviredez.desktop"},
      {"shell_version", "2.11.5"},
      {"bundle_type", "appimage"},
      {"supports_multiple_windows", true},
  };
  for (const auto& [command, expected] : table) {
    // Commands without arguments ignore the body, even a raw one.
    for (bridge::Body body : {bridge::Body(json::object()), bridge::Body(bridge::Bytes{1, 2})}) {
      const Outcome out = call(*group, command, std::move(body));
      EXPECT_TRUE(out.known) << command;
      // ok is optional, and an empty optional is unequal to any value, so a missing reply fails
      // here too.
      EXPECT_EQ(out.ok, expected) << command;
    }
  }
}

TEST(AppGroup, BundleTypeNamesAndUnknownKind) {
  EXPECT_EQ(commands::bundle_type_name(app::BundleKind::Deb), "deb");
  EXPECT_EQ(commands::bundle_type_name(app::BundleKind::Rpm), "rpm");
  EXPECT_EQ(commands::bundle_type_name(app::BundleKind::AppImage), "appimage");
  EXPECT_EQ(commands::bundle_type_name(app::BundleKind::Msi), "msi");
  EXPECT_EQ(commands::bundle_type_name(app::BundleKind::Nsis), "nsis");
  auto unknown = commands::make_app_group(context(), [] { return std::nullopt; });
  // An unknown kind is a successful reply with JSON null. Wrapping nullptr in json makes the
  // comparison demand a null that is present, not an empty optional.
  EXPECT_EQ(call(*unknown, "bundle_type", json::object()).ok, json(nullptr));
}

TEST(AppGroup, ListenerCommandsAndUngrantedOnesAreUnknown) {
  auto group = commands::make_app_group(context());
  // Lookup is exact: "Name" is unknown although "name" exists, and an empty name matches nothing.
  for (const char* command : {"register_listener", "remove_listener", "show", "", "Name"}) {
    const Outcome out = call(*group, command, json::object());
    EXPECT_FALSE(out.known) << command;
    EXPECT_FALSE(out.ok || out.error) << command;
  }
}

TEST(PathGroup, CommandsReplyThroughTheSink) {
  // The home directory lies in the test fixtures, so the lookup of user directories reads known
  // files.
  const std::string home = std::string(LUMORA_FIXTURES_DIR) + "/user-dirs/home";
  auto group = commands::make_path_group(context(), fixture_env({{"HOME", home}}));
  EXPECT_EQ(group->name(), "path");
  struct Case {
    std::string command;
    json args;
    json expected;
  };
  // Some results need a second look. A null path or ext counts as left out. resolve puts a and
  // ../b after /work/cwd, where the .. cancels a. normalize drops the dot, lets .. cancel b and
  // keeps the last slash, while dirname ignores a last slash. Under directory 11 the .. is turned
  // into _up_, so the result stays below that directory.
  const std::vector<Case> table = {
      {"resolve_directory", {{"directory", 14}}, home + "/.local/share/com.zoduviredez.desktop"},
      {"resolve_directory",
       {{"directory", 14}, {"path", "a/b"}},
       home + "/.local/share/com.zoduviredez.desktop/a/b"},
      {"resolve_directory",
       {{"directory", 14}, {"path", nullptr}},
       home + "/.local/share/com.zoduviredez.desktop"},
      {"resolve_directory", {{"directory", 1}}, home + "/Music"},
      {"resolve_directory", {{"directory", 11}, {"path", "../a"}}, "/usr/lib/Lumora/_up_/a"},
      {"resolve", {{"paths", {"a", "../b"}}}, "/work/cwd/b"},
      {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c/"},
      {"join", {{"paths", {"a", "b/", "c"}}}, "a/b/c"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"extname", {{"path", "archive.tar.gz"}}, "gz"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, "b.txt"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
  };
  for (const Case& c : table) {
    const Outcome out = call(*group, c.command, c.args);
    EXPECT_TRUE(out.known) << c.command;
    EXPECT_EQ(out.ok, c.expected) << c.command << " " << c.args.dump();
    // The message is built just when the check fails, and then error has a value, so the
    // dereference is valid.
    EXPECT_FALSE(out.error) << c.command << " " << out.error->dump();
  }
  EXPECT_FALSE(call(*group, "tempdir", json::object()).known);
}

TEST(PathGroup, CommandFailuresAndDecodingErrors) {
  auto group = commands::make_path_group(context(), fixture_env({{"HOME", "/home/u"}}));
  struct Case {
    std::string command;
    // Holds either JSON or raw bytes, since the table also covers bodies that cannot carry named
    // arguments.
    bridge::Body body;
    std::string expected;
  };
  // A command's own failure is sent as bare text, while a decoding failure starts with the
  // argument and the command. Directory 0 and 24 lie just outside the range 1 to 23 and fail in
  // decoding; 6 and 22 lie inside it, pass decoding and fail in the command. A null path is a
  // wrong type here, because path is required, unlike ext. An empty byte body is still bytes, not
  // an empty object.
  const std::vector<Case> table = {
      // The commands' own failures.
      {"resolve_directory", json{{"directory", 22}}, "unknown path"},
      {"resolve_directory", json{{"directory", 6}}, "unknown path"},
      {"dirname", json{{"path", "/"}}, "path does not have a parent"},
      {"basename", json{{"path", "/a/.."}}, "path does not have a basename"},
      {"extname", json{{"path", ".bashrc"}}, "path does not have an extension"},
      // Decoding: missing keys (a non-object body has no keys).
      {"resolve_directory", json::object(),
       "invalid args `directory` for command `resolve_directory`: command resolve_directory "
       "missing required key directory"},
      {"dirname", json::array({"/a"}),
       "invalid args `path` for command `dirname`: command dirname missing required key path"},
      {"join", json{{"path", {"a"}}},
       "invalid args `paths` for command `join`: command join missing required key paths"},
      // Decoding: values of the wrong form.
      {"resolve_directory", json{{"directory", 0}},
       "invalid args `directory` for command `resolve_directory`: invalid value: integer `0`, "
       "expected a base directory code from 1 to 23"},
      {"resolve_directory", json{{"directory", 24}},
       "invalid args `directory` for command `resolve_directory`: invalid value: integer `24`, "
       "expected a base directory code from 1 to 23"},
      {"resolve_directory", json{{"directory", -3}},
       "invalid args `directory` for command `resolve_directory`: invalid value: integer `-3`, "
       "expected a base directory code from 1 to 23"},
      {"resolve_directory", json{{"directory", "14"}},
       "invalid args `directory` for command `resolve_directory`: invalid type: string \"14\", "
       "expected a base directory code from 1 to 23"},
      {"resolve_directory", json{{"directory", 1.5}},
       "invalid args `directory` for command `resolve_directory`: invalid type: floating point "
       "`1.5`, expected a base directory code from 1 to 23"},
      {"resolve_directory", json{{"directory", 14}, {"path", 5}},
       "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected "
       "a string"},
      {"basename", json{{"path", nullptr}},
       "invalid args `path` for command `basename`: invalid type: null, expected a string"},
      {"normalize", json{{"path", true}},
       "invalid args `path` for command `normalize`: invalid type: boolean `true`, expected a "
       "string"},
      {"resolve", json{{"paths", "a"}},
       "invalid args `paths` for command `resolve`: invalid type: string \"a\", expected a "
       "sequence"},
      {"join", json{{"paths", {"a", 1}}},
       "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
      {"basename", json{{"path", "a"}, {"ext", json::object()}},
       "invalid args `ext` for command `basename`: invalid type: map, expected a string"},
      // Decoding: a raw body where named arguments are read.
      {"is_absolute", bridge::Bytes{'/', 'a'},
       "invalid args `path` for command `is_absolute`: command is_absolute expected a value for "
       "key path but the IPC call used a bytes payload"},
      {"resolve_directory", bridge::Bytes{},
       "invalid args `directory` for command `resolve_directory`: command resolve_directory "
       "expected a value for key directory but the IPC call used a bytes payload"},
  };
  for (const Case& c : table) {
    const Outcome out = call(*group, c.command, c.body);
    EXPECT_TRUE(out.known) << c.command;
    // A failed command must not also carry a success value.
    EXPECT_FALSE(out.ok) << c.command;
    EXPECT_EQ(out.error, json(c.expected)) << c.command;
  }
}

TEST(PathGroup, WorkingDirectoryFailureIsTheReply) {
  commands::Environment env = fixture_env({});
  // Replaced before the environment is moved into the group, which takes it over.
  env.current_dir = [] {
    // Value and error are both strings, so the unexpect tag is what makes this the error; without
    // it the text would be taken as a directory.
    return std::expected<std::string, std::string>(
        std::unexpect, "failed to read current dir: No such file or directory (os error 2)");
  };
  auto group = commands::make_path_group(context(), std::move(env));
  // A relative path needs the working directory, and the failure text reaches the page unchanged.
  EXPECT_EQ(call(*group, "resolve", json{{"paths", {"a"}}}).error,
            json("failed to read current dir: No such file or directory (os error 2)"));
}

TEST(PathGroup, NonUtf8PathFromTheEnvironmentIsNotSentMangled) {
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, though a Linux path may hold them. JSON text
  // has to be UTF-8, so the command replies with an error instead of an altered path.
  auto group = commands::make_path_group(context(), fixture_env({{"HOME", "/home/\xff\xfe"}}));
  const Outcome out = call(*group, "resolve_directory", json{{"directory", 21}});
  EXPECT_FALSE(out.ok);
  // Both conditions are needed before the text is read below: get would throw on a value that is
  // not a string.
  ASSERT_TRUE(out.error && out.error->is_string());
  EXPECT_NE(out.error->get<std::string>().find("invalid UTF-8"), std::string::npos)
      << out.error->dump();
}

TEST(PathGroup, SystemEnvironmentResolvesHome) {
  // No environment is passed, so the real one is used. The home directory differs between
  // machines, which is why just a leading slash is checked.
  auto group = commands::make_path_group(context());
  const Outcome out = call(*group, "resolve_directory", json{{"directory", 21}});
  ASSERT_TRUE(out.ok) << (out.error ? out.error->dump() : "");
  EXPECT_TRUE(out.ok->get<std::string>().starts_with('/')) << out.ok->dump();
}

}  // namespace
