// The opener group's rules with fakes behind its ports: the URL and path scope decisions, and
// reveal's order of work (resolve every path, connect, convert, file manager, then portal).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acl/access_table.h"
#include "bridge/group.h"
#include "bridge/reply_sink.h"
#include "bridge/request.h"
#include "bridge/resolved_access.h"
#include "commands/opener_group.h"
#include "commands/opener_scope.h"
#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using commands::BusError;
using nlohmann::json;

// ---- Fakes behind the ports ------------------------------------------------------------------

struct Launch {
  // The string exactly as the group handed it to the port, so a test can tell a canonical path or
  // an untouched URL from the form that was sent.
  std::string target;
  // Empty when no program was named. An engaged but empty string would be a different value and
  // would not compare equal.
  std::optional<std::string> program;
  friend bool operator==(const Launch&, const Launch&) = default;
};

// Stands in for the launcher: it records what it was asked to start and starts nothing. The log is
// appended to until a test clears it, so a test that makes several calls sees them in order.
class FakeLauncherPort final : public commands::LauncherPort {
 public:
  // Once set, it applies to every later open until the test resets it.
  std::optional<std::string> failure;
  std::vector<Launch> launches;

  std::expected<void, std::string> open(std::string_view target,
                                        std::optional<std::string_view> program) override {
    // The lock covers the recording only. The tests read and clear `launches` without it, so they
    // must do so only once the call they made has answered.
    std::lock_guard lock(mutex_);
    // The arguments are views, so owning copies go into the log; it is read after the call, when
    // the viewed text may be gone.
    launches.push_back(
        {std::string(target), program ? std::optional<std::string>(*program) : std::nullopt});
    // The attempt is already recorded at this point, so a failed launch still counts as one entry
    // in `launches`.
    if (failure) return std::unexpected(*failure);
    return {};
  }

 private:
  std::mutex mutex_;
};

// What the fake bus was asked, in order.
struct BusLog {
  // Counts attempts, failed ones included, because the fake increments it before it looks at
  // `connect_failure`.
  int connects = 0;
  std::vector<std::pair<std::vector<std::string>, std::string>> show_items;  // uris, startup id
  struct Portal {
    std::string parent_window;
    std::string item;  // the file the descriptor refers to
    bool path_only;    // opened with O_PATH
  };
  std::vector<Portal> open_directory;
};

// Answers at once, from inside the call, unless `mute`: then the file manager's callbacks
// wait in `unanswered` until the test answers them.
class FakeSessionBusPort final : public commands::SessionBusPort {
 public:
  // This and the two failures below are sticky: a test sets one and it holds for every later call
  // on the same fixture.
  std::optional<std::string> connect_failure;
  std::optional<BusError> show_items_failure;
  std::optional<BusError> open_directory_failure;
  // Holds back only the file manager's answers; connecting and the portal still answer at once.
  bool mute = false;
  // In the order of the show_items calls. Each callback was moved in here, so nobody else will
  // answer it if the test does not.
  std::vector<commands::BusReply> unanswered;
  BusLog log;

  void connect(Connected done) override {
    ++log.connects;
    if (connect_failure) return done(std::unexpected(*connect_failure));
    // The connection refers back to this port to reach its log and settings, so the port must
    // outlive it. The fixture's own share in the port sees to that while a test runs.
    done(std::make_shared<Connection>(*this));
  }

 private:
  class Connection final : public commands::SessionBusConnection {
   public:
    explicit Connection(FakeSessionBusPort& bus) : bus_(bus) {}
    void show_items(const std::vector<std::string>& uris, std::string_view startup_id,
                    commands::BusReply done) override {
      // Logged before the mute and failure checks, so a test sees the request whatever its ending.
      bus_.log.show_items.emplace_back(uris, std::string(startup_id));
      // Nothing is answered on this path. The test must later invoke the stored callback to play
      // the file manager's part.
      if (bus_.mute) return bus_.unanswered.push_back(std::move(done));
      if (bus_.show_items_failure) return done(std::unexpected(*bus_.show_items_failure));
      done({});
    }
    void open_directory(std::string_view parent_window, int fd, commands::BusReply done) override {
      std::error_code ec;
      // The descriptor is examined during the call, so the log needs nothing from it afterwards.
      // On Linux this link names the file the descriptor is open on; with the error_code overload
      // a failed read is logged as "?" below instead of throwing.
      const fs::path item = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
      // F_GETFL also works on descriptors opened with O_PATH and reports that flag. It returns -1
      // on failure, which has all bits set, so the sign has to be tested before the mask or a bad
      // descriptor would look like an O_PATH one.
      const int flags = ::fcntl(fd, F_GETFL);
      bus_.log.open_directory.push_back(
          {std::string(parent_window), ec ? "?" : item.string(), flags >= 0 && (flags & O_PATH)});
      if (bus_.open_directory_failure) return done(std::unexpected(*bus_.open_directory_failure));
      done({});
    }

   private:
    FakeSessionBusPort& bus_;
  };
};

// ---- Calling a command -----------------------------------------------------------------------

// The page's view of a reply: the JSON value of a success, or the error text.
struct Outcome {
  // At most one of the two is set. Both empty means that no reply came, which is distinct from a
  // reply of JSON null.
  std::optional<json> ok;
  std::optional<std::string> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  // Lets GoogleTest print a readable value when a comparison fails.
  friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (o.ok) return os << "ok " << o.ok->dump();
    if (o.error) return os << "error \"" << *o.error << '"';
    return os << "no reply";
  }
};

// The optional is engaged and holds JSON null, so it does not compare equal to an outcome without
// a reply.
Outcome ok_null() { return {json(nullptr), std::nullopt}; }
Outcome error(std::string text) { return {std::nullopt, std::move(text)}; }

// Runs one command the way most tests need it: look it up, build a request from `args`, run it and
// reduce the reply to an Outcome. Leaving out `access` gives a request with no resolved access, so
// only the global scope can apply.
Outcome call(const bridge::Group& group, std::string_view command, json args,
             std::shared_ptr<const bridge::ResolvedAccess> access = nullptr) {
  const bridge::Command* found = group.find(command);
  if (found == nullptr) return error("no such command");
  // A non-fatal check made for every command called through here, so a command moved off the pool
  // shows up in all these tests while the call itself still goes on.
  EXPECT_EQ(found->run_on, bridge::RunOn::pool) << command;
  bridge::Request request = commands::testing::request_for(group, command, std::move(args));
  request.access = std::move(access);
  const auto reply = commands::testing::run_command(*found, std::move(request));
  Outcome out;
  if (!reply) return out;
  // The success value arrives as JSON text and is parsed, so tests compare values and not
  // spelling. If neither kind of reply matches, `out` stays empty and prints as "no reply".
  if (const auto* ok = std::get_if<bridge::JsonReply>(&*reply)) out.ok = json::parse(ok->text);
  if (const auto* err = std::get_if<bridge::ErrorReply>(&*reply))
    out.error = err->value.get<std::string>();
  return out;
}

// Built once and shared by all fixtures that use the default. It is const, so no test can change
// it for another. If building throws, the static stays uninitialised and the next caller tries
// again.
std::shared_ptr<const acl::AccessTable> site_table() {
  static const auto table = [] {
    auto built = acl::build_site_access_table();
    if (!built) throw std::runtime_error(built.error());
    return std::make_shared<const acl::AccessTable>(std::move(*built));
  }();
  return table;
}

// A table whose only content is one global scope under the key "opener", for tests that need exact
// control over the allow and deny entries.
std::shared_ptr<const acl::AccessTable> table_with_scope(acl::Scope scope) {
  acl::AccessTable table;
  table.global_scopes["opener"] = std::move(scope);
  return std::make_shared<const acl::AccessTable>(std::move(table));
}

// Keeps its own shares in both fakes, so a test can set failures and read logs while the group
// uses the same objects. The fakes must be declared before `group`: members are initialised in
// declaration order and the group's initialiser reads them.
struct Fixture {
  std::shared_ptr<FakeLauncherPort> launcher = std::make_shared<FakeLauncherPort>();
  std::shared_ptr<FakeSessionBusPort> bus = std::make_shared<FakeSessionBusPort>();
  bridge::GroupPtr group;

  explicit Fixture(std::shared_ptr<const acl::AccessTable> table = site_table())
      : group(commands::make_opener_group(std::move(table), {launcher, bus})) {}
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable string;
    // afterwards it holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "lumora-opener-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical, so expectations compare with what realpath gives.
    path_ = fs::canonical(pattern);
  }
  ~TempDir() {
    // With an error_code a failed cleanup is ignored, where the throwing overload would end the
    // process from inside a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Creates the parent directories and a one-byte file, then returns its path. The temporary
  // stream closes at the end of its statement, so the file is complete on return. The result is
  // already canonical as long as `name` has no dot segments and goes through no symlink.
  std::string file(const std::string& name) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  // Only joins the text and creates nothing, which is how tests name missing files, link locations
  // and glob patterns. Segments such as ".." are kept as written.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// ---- open_url --------------------------------------------------------------------------------

struct UrlCase {
  json args;
  Outcome expected;
  // Empty means that the call must not launch anything.
  std::optional<Launch> launch;
};

void run_url_cases(Fixture& f, const std::vector<UrlCase>& cases) {
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The cases share one fixture, so the launches of the previous case have to go before this one
    // is judged.
    f.launcher->launches.clear();
    EXPECT_EQ(call(*f.group, "open_url", c.args), c.expected);
    if (c.launch) {
      // Comparing the whole list also catches a second, unexpected launch.
      EXPECT_EQ(f.launcher->launches, std::vector<Launch>{*c.launch});
    } else {
      EXPECT_TRUE(f.launcher->launches.empty());
    }
  }
}

TEST(OpenUrl, TheSiteScopeAdmitsTheExternalSchemesAsSentAndNoProgram) {
  Fixture f;
  // Carries a query, an escape and a fragment, so any parsing and rebuilding on the way to the
  // launcher could show up as a difference.
  const std::string https = "https://example.org/a/b?q=1&r=%20#frag";
  // A null `with` counts as absent and launches without a program. An empty string counts as a
  // program that was named: it is refused, and the message ends in "with " and nothing after it.
  run_url_cases(
      f, {
             {{{"url", https}}, ok_null(), Launch{https, std::nullopt}},
             {{{"url", https}, {"with", nullptr}}, ok_null(), Launch{https, std::nullopt}},
             {{{"url", "http://127.0.0.1:9/x"}}, ok_null(), Launch{"http://127.0.0.1:9/x", {}}},
             {{{"url", "mailto:a@example.org"}}, ok_null(), Launch{"mailto:a@example.org", {}}},
             {{{"url", "tel:+1-555"}}, ok_null(), Launch{"tel:+1-555", {}}},
             // Matched as sent: no lower-casing of the scheme, no parsing.
             {{{"url", "HTTPS://EXAMPLE.ORG/"}},
              error("Not allowed to open url HTTPS://EXAMPLE.ORG/"),
              std::nullopt},
             {{{"url", "https:example.org"}},
              error("Not allowed to open url https:example.org"),
              std::nullopt},
             {{{"url", " https://example.org/"}},
              error("Not allowed to open url  https://example.org/"),
              std::nullopt},
             {{{"url", "file:///etc/passwd"}},
              error("Not allowed to open url file:///etc/passwd"),
              std::nullopt},
             {{{"url", "ftp://example.org/f"}},
              error("Not allowed to open url ftp://example.org/f"),
              std::nullopt},
             {{{"url", ""}}, error("Not allowed to open url "), std::nullopt},
             // Every granted entry has the default rule: naming any program is refused.
             {{{"url", https}, {"with", "firefox"}},
              error("Not allowed to open url " + https + " with firefox"),
              std::nullopt},
             {{{"url", https}, {"with", "inAppBrowser"}},
              error("Not allowed to open url " + https + " with inAppBrowser"),
              std::nullopt},
             {{{"url", https}, {"with", ""}},
              error("Not allowed to open url " + https + " with "),
              std::nullopt},
         });
}

TEST(OpenUrl, DenyEntriesWinAndEachApplicationRuleDecidesOnTheProgram) {
  Fixture f(table_with_scope(acl::Scope{
      .allow = {{{"url", "https://any/*"}, {"app", true}},
                {{"url", "https://named/*"}, {"app", "viewer"}},
                {{"url", "https://never/*"}, {"app", false}},
                {{"url", "https://*"}}},
      .deny = {{{"url", "https://*/secret"}}, {{"url", "https://any/private"}, {"app", "viewer"}}},
  }));
  run_url_cases(
      f, {
             {{{"url", "https://any/x"}, {"with", "editor"}},
              ok_null(),
              Launch{"https://any/x", "editor"}},
             {{{"url", "https://any/x"}}, ok_null(), Launch{"https://any/x", std::nullopt}},
             {{{"url", "https://named/x"}, {"with", "viewer"}},
              ok_null(),
              Launch{"https://named/x", "viewer"}},
             {{{"url", "https://named/x"}, {"with", "viewer2"}},
              error("Not allowed to open url https://named/x with viewer2"),
              std::nullopt},
             // The program rule needs a program; the catch-all default entry admits none.
             {{{"url", "https://named/x"}}, ok_null(), Launch{"https://named/x", std::nullopt}},
             {{{"url", "https://never/x"}, {"with", "viewer"}},
              error("Not allowed to open url https://never/x with viewer"),
              std::nullopt},
             // A deny entry refuses only where its own rule accepts the program.
             {{{"url", "https://any/secret"}},
              error("Not allowed to open url https://any/secret"),
              std::nullopt},
             {{{"url", "https://any/secret"}, {"with", "editor"}},
              ok_null(),
              Launch{"https://any/secret", "editor"}},
             {{{"url", "https://any/private"}, {"with", "viewer"}},
              error("Not allowed to open url https://any/private with viewer"),
              std::nullopt},
             {{{"url", "https://any/private"}, {"with", "editor"}},
              ok_null(),
              Launch{"https://any/private", "editor"}},
         });
}

TEST(OpenUrl, CommandScopeEntriesComeBeforeTheGlobalOnes) {
  acl::AccessTable table;
  table.global_scopes["opener"] = acl::Scope{.allow = {{{"url", "https://*"}}}, .deny = {}};
  // The key 7 is arbitrary, but must equal the `scope_ref` set on the entry below, which is the
  // link from a request to this scope.
  table.command_scopes[7] =
      acl::Scope{.allow = {{{"url", "tel:*"}}}, .deny = {{{"url", "https://blocked/*"}}}};
  Fixture f(std::make_shared<const acl::AccessTable>(std::move(table)));
  acl::AccessEntry admitting;
  admitting.scope_ref = 7;
  // `entries` holds a pointer to the local `admitting`, so that variable must outlive every call
  // made with `access`.
  const auto access = std::make_shared<const bridge::ResolvedAccess>(
      bridge::ResolvedAccess{.entries = {&admitting}});

  // Only the command scope allows "tel:*", so this success shows that its allow entries add to the
  // global ones.
  EXPECT_EQ(call(*f.group, "open_url", {{"url", "tel:1"}}, access), ok_null());
  EXPECT_EQ(call(*f.group, "open_url", {{"url", "https://blocked/a"}}, access),
            error("Not allowed to open url https://blocked/a"));
  // Matches nothing in the command scope and is admitted by the global entry, so having a command
  // scope does not switch the global one off.
  EXPECT_EQ(call(*f.group, "open_url", {{"url", "https://other/a"}}, access), ok_null());
  // Without the entry that carries it, the command scope is not there.
  EXPECT_EQ(call(*f.group, "open_url", {{"url", "tel:1"}}), error("Not allowed to open url tel:1"));
  EXPECT_EQ(f.launcher->launches,
            (std::vector<Launch>{{"tel:1", std::nullopt}, {"https://other/a", std::nullopt}}));
}

TEST(OpenUrl, LaunchFailuresAndBadArgumentsReachThePage) {
  Fixture f;
  f.launcher->failure = "No such file or directory (os error 2)";
  // The launcher's text reaches the page unchanged, with no prefix.
  EXPECT_EQ(call(*f.group, "open_url", {{"url", "https://example.org/"}}),
            error("No such file or directory (os error 2)"));
  EXPECT_EQ(call(*f.group, "open_url", json::object()),
            error("invalid args `url` for command `open_url`: command open_url missing required "
                  "key url"));
  // Only the start of this message is compared, up to the point where the detail about the wrong
  // type begins.
  const Outcome bad_with =
      call(*f.group, "open_url", {{"url", "https://example.org/"}, {"with", 5}});
  ASSERT_TRUE(bad_with.error.has_value());
  EXPECT_TRUE(bad_with.error->starts_with("invalid args `with` for command `open_url`: "))
      << *bad_with.error;
  // Arguments are decoded before the scope is read or anything is launched.
  EXPECT_EQ(f.launcher->launches.size(), 1u);
}

// ---- Scope values ----------------------------------------------------------------------------

TEST(OpenerScope, ValuesConvertStrictly) {
  using Target = commands::OpenerScopeEntry::Target;
  using Kind = commands::AppRule::Kind;
  struct Good {
    json value;
    Target target;
    Kind kind;
  };
  // The kind follows from the type of `app`: absent gives by_default, a boolean gives enable, a
  // string gives program. Since false also gives enable, the kind alone does not say whether
  // programs are admitted.
  for (const Good& c : std::vector<Good>{
           {{{"url", "https://*"}}, Target::url, Kind::by_default},
           {{{"path", "/tmp/*"}, {"app", false}}, Target::path, Kind::enable},
           {{{"url", "x"}, {"app", "viewer"}}, Target::url, Kind::program},
       }) {
    SCOPED_TRACE(c.value.dump());
    auto entry = commands::OpenerScopeEntry::from_scope_value(c.value);
    // Fatal, because the lines below dereference the entry.
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ(entry->target, c.target);
    EXPECT_EQ(entry->app.kind, c.kind);
  }
  // One reason for refusal per value, in order: not an object, no target, a target that is not a
  // string, two targets, a numeric `app`, an unknown key, and a pattern with a reversed character
  // range.
  for (const json& bad : std::vector<json>{
           "https://*",
           json::object(),
           {{"url", 1}},
           {{"url", "a"}, {"path", "b"}},
           {{"url", "a"}, {"app", 3}},
           {{"url", "a"}, {"application", true}},
           {{"url", "[z-a]"}},
       }) {
    EXPECT_FALSE(commands::OpenerScopeEntry::from_scope_value(bad).has_value()) << bad.dump();
  }
}

TEST(OpenerScope, AValueThatDoesNotConvertFailsTheCommand) {
  // The bad value sits in a deny entry for another host, and the allow entry alone would admit the
  // URL requested below. The call still fails, so a broken entry is not skipped. The error belongs
  // to the call: building the group with this table succeeds.
  Fixture f(table_with_scope(acl::Scope{.allow = {{{"url", "https://*"}}},
                                        .deny = {{{"url", "https://x/*"}, {"app", 3}}}}));
  EXPECT_EQ(call(*f.group, "open_url", {{"url", "https://example.org/"}}),
            error("error deserializing scope: `app` must be a boolean or a program name"));
  EXPECT_TRUE(f.launcher->launches.empty());
}

// ---- open_path -------------------------------------------------------------------------------

TEST(OpenPath, IsJudgedAndLaunchedInItsCanonicalForm) {
  TempDir dir;
  const std::string inside = dir.file("inside/doc.txt");
  const std::string outside = dir.file("outside.txt");
  // The two links cross the scope's border in opposite directions: this one lies inside and leads
  // out, while `alias` lies outside and leads in. Judging the path as sent would get both wrong.
  fs::create_symlink(outside, dir / "inside/link");
  fs::create_symlink(inside, dir / "alias");
  // The URL entry matches any text with any program. It is there to show that it does not help a
  // path: the case with "viewer" would pass if URL entries were consulted.
  Fixture f(table_with_scope(acl::Scope{
      .allow = {{{"path", dir / "inside/*"}}, {{"url", "*"}, {"app", true}}}, .deny = {}}));

  struct Case {
    json args;
    Outcome expected;
    std::optional<Launch> launch;
  };
  const std::string refused = "Not allowed to open path ";
  // A refusal quotes the path as the page sent it, while a launch gets the canonical one: "alias"
  // launches the file under "inside". The missing file fits the pattern as text, yet it gets the
  // ordinary refusal and no separate "not found" error.
  for (const Case& c : std::vector<Case>{
           {{{"path", inside}}, ok_null(), Launch{inside, std::nullopt}},
           {{{"path", dir / "alias"}}, ok_null(), Launch{inside, std::nullopt}},
           {{{"path", dir / "inside/../outside.txt"}},
            error(refused + (dir / "inside/../outside.txt")),
            std::nullopt},
           {{{"path", dir / "inside/link"}}, error(refused + (dir / "inside/link")), std::nullopt},
           {{{"path", dir / "inside/missing"}},
            error(refused + (dir / "inside/missing")),
            std::nullopt},
           {{{"path", inside}, {"with", "viewer"}},
            error(refused + inside + " with viewer"),
            std::nullopt},
       }) {
    SCOPED_TRACE(c.args.dump());
    f.launcher->launches.clear();
    EXPECT_EQ(call(*f.group, "open_path", c.args), c.expected);
    EXPECT_EQ(f.launcher->launches,
              c.launch ? std::vector<Launch>{*c.launch} : std::vector<Launch>{});
  }

  // The site's scope holds URL entries only.
  Fixture site;
  // The root directory exists and resolves to itself, so this refusal comes from the scope and not
  // from a failed lookup.
  EXPECT_EQ(call(*site.group, "open_path", {{"path", "/"}}), error("Not allowed to open path /"));
  EXPECT_TRUE(site.launcher->launches.empty());
}

// ---- reveal_item_in_dir ----------------------------------------------------------------------

TEST(Reveal, ShowsTheCanonicalFileUrlsWithAnEmptyStartupId) {
  TempDir dir;
  const std::string plain = dir.file("a.txt");
  // A space, a two-byte UTF-8 letter, "#" and "%" each need escaping in a file URL; the slash
  // between the directory and the name must stay.
  const std::string named = dir.file("b c/ü#%.txt");
  fs::create_symlink(plain, dir / "link");
  Fixture f;
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", {dir / "link", named}}}), ok_null());
  // Both paths travel over one connection and, as checked next, in a single show_items call.
  EXPECT_EQ(f.bus->log.connects, 1);
  ASSERT_EQ(f.bus->log.show_items.size(), 1u);
  // The link appears as its target, and the order of the request is kept. The letter ü becomes its
  // two bytes, %C3%BC. The temporary directory is put in unescaped, so the expectation holds only
  // where its path has no characters that need escaping.
  EXPECT_EQ(
      f.bus->log.show_items[0].first,
      (std::vector<std::string>{"file://" + plain, "file://" + dir / "b%20c/%C3%BC%23%25.txt"}));
  EXPECT_EQ(f.bus->log.show_items[0].second, "");
  EXPECT_TRUE(f.bus->log.open_directory.empty());
}

TEST(Reveal, FallsBackToThePortalForTheFirstPathOnly) {
  TempDir dir;
  const std::string first = dir.file("first.txt");
  const std::string second = dir.file("second.txt");
  Fixture f;
  // Stays set for the rest of the test, so each call below is refused by the file manager first
  // and then goes to the portal.
  f.bus->show_items_failure =
      BusError{"org.freedesktop.DBus.Error.ServiceUnknown", "The name is not activatable"};
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", {first, second}}}), ok_null());
  ASSERT_EQ(f.bus->log.open_directory.size(), 1u);
  EXPECT_EQ(f.bus->log.open_directory[0].parent_window, "");
  // The descriptor refers to the file itself and not to its directory.
  EXPECT_EQ(f.bus->log.open_directory[0].item, first);
  EXPECT_TRUE(f.bus->log.open_directory[0].path_only);
  // The portal is asked over the connection already made for the file manager.
  EXPECT_EQ(f.bus->log.connects, 1);

  // The portal's failure is the command's; the file manager's is not reported.
  f.bus->open_directory_failure = BusError{"org.freedesktop.portal.Error.NotAllowed", ""};
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", {first}}}),
            error("org.freedesktop.portal.Error.NotAllowed: no details"));
  f.bus->open_directory_failure = BusError{"", "Timeout was reached"};
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", {first}}}),
            error("Timeout was reached"));
}

TEST(Reveal, APathThatCannotBeResolvedEndsTheCallBeforeTheBus) {
  TempDir dir;
  const std::string file = dir.file("f.txt");
  // These texts join the system's message with its error number, here ENOENT as 2 and below
  // ENOTDIR as 20 on Linux.
  const std::string enoent = "No such file or directory (os error 2)";
  const std::string enotdir = "Not a directory (os error 20)";
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  };
  // The first path that fails decides the error: the second and third cases hold the same two bad
  // paths in opposite order and expect different texts. The first case shows that a good path does
  // not save the list. The last string needs its explicit length of 6, since building it from the
  // literal alone would stop at the NUL and leave "/tmp", which normally exists.
  for (const Case& c : std::vector<Case>{
           {{file, dir / "missing"}, enoent},
           {{file + "/below", dir / "missing"}, enotdir},
           {{dir / "missing", file + "/below"}, enoent},
           {{""}, enoent},
           {{std::string("/tmp\0x", 6)}, "Invalid argument (os error 22)"},
       }) {
    SCOPED_TRACE(json(c.paths).dump());
    // A new fixture for each case, so the connection count starts at zero.
    Fixture f;
    EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", c.paths}}), error(c.expected));
    EXPECT_EQ(f.bus->log.connects, 0);
  }

  // Resolution comes first, then the connection.
  Fixture f;
  f.bus->connect_failure = "Could not connect: No such file or directory";
  // Both steps would fail here, and the error of the earlier one is what the page gets.
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", {dir / "missing"}}}), error(enoent));
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", {file}}}),
            error("Could not connect: No such file or directory"));
  EXPECT_TRUE(f.bus->log.show_items.empty());
}

// The routine returns as soon as the call is on the bus: the page's reply waits for the
// file manager's, and a timeout ends it without a second try through the portal, since the
// file manager got the call and may still show the items.
TEST(Reveal, LeavesTheWaitForTheFileManagerToTheBusCallback) {
  // Keeps the reply where the test can look at it at any moment, which shows whether an answer has
  // come yet.
  class Capture final : public bridge::ReplySink {
   public:
    std::optional<bridge::Reply> reply;

   protected:
    void deliver(bridge::Reply r) override { reply = std::move(r); }
  };
  TempDir dir;
  const std::string file = dir.file("f.txt");
  Fixture f;
  f.bus->mute = true;
  const bridge::Command* reveal = f.group->find("reveal_item_in_dir");
  ASSERT_NE(reveal, nullptr);
  std::vector<std::shared_ptr<Capture>> sinks;
  // Three identical calls, one for each ending played out below: a timeout, a success and a
  // refusal.
  for (int i = 0; i < 3; ++i) {
    sinks.push_back(std::make_shared<Capture>());
    bridge::Call c(
        commands::testing::request_for(*f.group, "reveal_item_in_dir", json{{"paths", {file}}}),
        reveal->name, sinks.back());
    // `c` goes out of scope at the end of each pass while its reply is still due, so the pending
    // callback has to reach the sink without it.
    bridge::run_routine(*reveal, c);
    EXPECT_FALSE(sinks.back()->reply.has_value()) << "answered before the file manager";
  }
  // Fatal, because the callbacks are indexed next. Their order matches `sinks`, as the calls were
  // made one after another.
  ASSERT_EQ(f.bus->unanswered.size(), 3u);
  const std::string late = "the file manager did not answer within 5 seconds";
  // The flag marks an error after which the request may still take effect, which sets it apart
  // from the refusal in the third answer.
  f.bus->unanswered[0](std::unexpected(BusError{.name = {}, .message = late, .timed_out = true}));
  f.bus->unanswered[1]({});
  f.bus->unanswered[2](std::unexpected(BusError{"org.freedesktop.DBus.Error.ServiceUnknown", ""}));
  EXPECT_EQ(commands::testing::page_view(sinks[0]->reply), json({{"error", late}}));
  EXPECT_EQ(commands::testing::page_view(sinks[1]->reply), json({{"ok", nullptr}}));
  // A refusal still goes on to the portal, which answers here.
  EXPECT_EQ(commands::testing::page_view(sinks[2]->reply), json({{"ok", nullptr}}));
  // Exactly one portal request for three calls: it comes from the refusal, so neither the timeout
  // nor the success caused one.
  ASSERT_EQ(f.bus->log.open_directory.size(), 1u);
  EXPECT_EQ(f.bus->log.open_directory[0].item, file);
}

TEST(Reveal, AnEmptyListStillAsksTheFileManagerAndNeverThePortal) {
  Fixture f;
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", json::array()}}), ok_null());
  ASSERT_EQ(f.bus->log.show_items.size(), 1u);
  EXPECT_TRUE(f.bus->log.show_items[0].first.empty());

  // With no first path there is nothing to hand to the portal, so the file manager's own error
  // becomes the reply. With at least one path the same refusal would lead to the portal instead.
  f.bus->show_items_failure = BusError{"org.freedesktop.DBus.Error.ServiceUnknown", "none here"};
  EXPECT_EQ(call(*f.group, "reveal_item_in_dir", {{"paths", json::array()}}),
            error("org.freedesktop.DBus.Error.ServiceUnknown: none here"));
  EXPECT_TRUE(f.bus->log.open_directory.empty());
}

TEST(BusErrorText, NameAndMessageForRemoteErrorsTheMessageAloneForLocalOnes) {
  // An empty name is what marks a local error. "no details" fills in for an empty message when
  // there is a name to put before it.
  EXPECT_EQ(commands::bus_error_text({"org.example.Failed", "it broke"}),
            "org.example.Failed: it broke");
  EXPECT_EQ(commands::bus_error_text({"org.example.Failed", ""}), "org.example.Failed: no details");
  EXPECT_EQ(commands::bus_error_text({"", "The connection is closed"}), "The connection is closed");
}

TEST(FileUrl, PercentEncodesEverythingOutsideThePathCharacters) {
  const std::string failed = "Failed to convert path to file:// url";
  struct Case {
    std::string path;
    std::expected<std::string, std::string> url;
  };
  // Escaping works byte by byte with upper-case hex digits, so even \xff, which is not valid
  // UTF-8, has a URL: it becomes %FF. The third row lists punctuation that must pass unescaped. A
  // path that does not start with a slash, the empty one included, is an error and not a URL.
  for (const Case& c : std::vector<Case>{
           {"/", "file:///"},
           {"/tmp/a b/\xc3\xbc#%?", "file:///tmp/a%20b/%C3%BC%23%25%3F"},
           {"/a:b@c!$&'()*+,;=-._~/Z9", "file:///a:b@c!$&'()*+,;=-._~/Z9"},
           {"/\"<>\\^`{|}[]\x01\x7f\xff", "file:///%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D%01%7F%FF"},
           {"relative/path", std::unexpected(failed)},
           {"", std::unexpected(failed)},
       }) {
    EXPECT_EQ(commands::file_url(c.path), c.url) << c.path;
  }
}

}  // namespace
