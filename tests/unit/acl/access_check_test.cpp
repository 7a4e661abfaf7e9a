/*
 * Exercises the access check from its small text and URL helpers up to a full Authority decision.
 * Most checks share one Authority over the built-in table: a caller URL is parsed, classified as
 * local or remote, and passed to check with an identifier and labels, which gives matched entries
 * or a refusal text. Matched entries are compared by address with the table inside that same
 * Authority, so both must come from one object. Hand-built tables cover what the built-in one
 * lacks, such as deny entries and command scopes. The scope tests define their own entry types to
 * drive conversion, caching and failure.
 */
#include "acl/access_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"

namespace {

using acl::CallerOrigin;

const std::string kSite = build_config::kSiteHost;
const std::string kLoopback = build_config::kLoopbackHost;

// Returns a value, so it cannot use a fatal ASSERT. A bad URL is recorded as a failure and the
// test goes on with an empty Url.
url::Url parsed(const std::string& text) {
  auto url = url::parse(text);
  if (!url) ADD_FAILURE() << "test URL does not parse: " << text;
  return url ? *url : url::Url{};
}

// Built on first use and shared by the tests after that, including its cache of converted scopes.
// If the build fails, the failure is recorded once, in the test that happened to call first, and
// an empty table stands in, so lookups of granted commands then fail too.
const acl::Authority& site_authority() {
  static const acl::Authority authority = [] {
    auto table = acl::build_site_access_table();
    if (!table) ADD_FAILURE() << table.error();
    return acl::Authority(table ? std::move(*table) : acl::AccessTable{});
  }();
  return authority;
}

// ---- Pure pieces -------------------------------------------------------------------------

TEST(SplitIdentifier, CutsAfterThePrefixAtBars) {
  // The prefix is removed first and the rest is cut at bars. "plugin:window|title|extra" leaves
  // "window|title|extra", so the first two pieces are kept and "extra" is dropped. Without a bar
  // the command is empty rather than the split failing; a different or differently cased prefix
  // gives nullopt. A colon after the prefix does not cut, so "core:window" stays one piece.
  struct Case {
    std::string identifier;
    std::optional<acl::CommandName> expected;
  };
  const Case cases[] = {
      {"plugin:window|title", acl::CommandName{"window", "title"}},
      {"plugin:window|title|extra", acl::CommandName{"window", "title"}},
      {"plugin:window", acl::CommandName{"window", ""}},
      {"plugin:|", acl::CommandName{"", ""}},
      {"plugin:core:window|title", acl::CommandName{"core:window", "title"}},
      {"plugin:__SHELL_CHANNEL__|fetch", acl::CommandName{"__SHELL_CHANNEL__", "fetch"}},
      {"Plugin:window|title", std::nullopt},
      {"plugin", std::nullopt},
      {"window|title", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acl::split_identifier(c.identifier), c.expected) << c.identifier;
}

// A plugin identifier is checked for either kind of caller, while a plain command is checked if
// the flag is set or the caller is remote. The channel fetch is exempt as a whole string: with
// "|x" added it is checked again, although split_identifier would cut both texts to the same group
// and command.
TEST(CheckApplies, PrefixFlagOrRemoteButNeverTheChannelFetch) {
  const CallerOrigin local = CallerOrigin::local();
  const CallerOrigin remote = CallerOrigin::remote(parsed("https://" + kSite));
  struct Case {
    std::string identifier;
    bool flag;
    // Points at one of the two callers above, which outlive the table of cases.
    const CallerOrigin* caller;
    bool applies;
  };
  const Case cases[] = {
      {"plugin:window|title", false, &local, true},
      {"plugin:window|title", false, &remote, true},
      {"my_command", false, &local, false},
      {"my_command", true, &local, true},
      {"my_command", false, &remote, true},
      {"plugin:__SHELL_CHANNEL__|fetch", false, &local, false},
      {"plugin:__SHELL_CHANNEL__|fetch", true, &remote, false},
      {"plugin:__SHELL_CHANNEL__|fetch|x", false, &remote, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acl::check_applies(c.identifier, c.flag, *c.caller), c.applies)
        << c.identifier << " flag " << c.flag << " local " << c.caller->is_local();
}

TEST(ClassifyCaller, OnlyTheShellAssetAddressIsLocal) {
  struct Case {
    std::string url;
    bool local;
  };
  const Case cases[] = {
      {"shell://localhost", true},
      {"shell://localhost/index.html?x#y", true},
      {"shell://localhost:8080/", true},
      {"SHELL://localhost", true},  // the parser lower-cases the scheme
      {"ipc://localhost", false},
      {"shell://localhost.test", false},
      {"shell://example.com", false},
      {"shell:localhost", false},
      {"http://localhost", false},
      {"https://" + kSite, false},
  };
  for (const Case& c : cases) {
    const CallerOrigin caller = acl::classify_caller(parsed(c.url));
    EXPECT_EQ(caller.is_local(), c.local) << c.url;
    if (!c.local) {
      // Fatal, because the next line dereferences the pointer.
      ASSERT_NE(caller.remote_url(), nullptr);
      // A remote caller keeps its URL, which later pattern matching needs. It is compared as text
      // with a second parse of the same input.
      EXPECT_EQ(caller.remote_url()->href(), parsed(c.url).href());
    }
  }
}

TEST(DenialText, NamesTheIdentifierAsSent) {
  EXPECT_EQ(acl::denial_text("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
  // Nothing is substituted for an empty identifier, which is why two spaces stand side by side.
  EXPECT_EQ(acl::denial_text(""), "Command  not allowed by ACL");
}

// ---- The check against the built-in table --------------------------------------------------

constexpr int kAdmitted = -1;  // otherwise the index (0..3) of the one admitting entry
// This and kDenied are negative so that they cannot collide with an entry index, which starts at
// 0.
constexpr int kUnchecked = -2;
constexpr int kDenied = -3;

// One row of the two suites below: who calls, from which window, with what, and the expected
// result.
struct CheckCase {
  std::string caller;  // parsed and classified like the transport does
  std::string window;
  // Passed on unchanged, so letter case and trailing spaces count.
  std::string identifier;
  int outcome;  // index of the admitting entry, kUnchecked (admitted, no entries) or kDenied
};

// GoogleTest finds this through the argument's namespace, so it must stay beside CheckCase.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.caller << " / " << c.window << " / " << c.identifier;
}

// Holds no state; it exists so that Callers and Identifiers can run the same test body over
// different rows.
class SiteCheck : public ::testing::TestWithParam<CheckCase> {};

// Tells three outcomes apart: a refusal is an error, an unchecked command is success with an empty
// list, and a checked one is success with the entry that matched.
TEST_P(SiteCheck, AdmitsOrRefuses) {
  const CheckCase& c = GetParam();
  const CallerOrigin caller = acl::classify_caller(parsed(c.caller));
  // The web-view label is fixed at "main". The built-in entries carry no web-view patterns, so it
  // cannot admit anything and c.window alone decides on the label side.
  auto result = site_authority().check(c.identifier, "main", std::string_view(c.window), caller);
  // The refusal is handled first and returns, since there is no list to look at after it.
  if (c.outcome == kDenied) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Command " + c.identifier + " not allowed by ACL");
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  // An empty list still means admitted here. A caller of check must therefore look at has_value
  // and not at the size to learn whether the command may run.
  if (c.outcome == kUnchecked) {
    EXPECT_TRUE(result->empty());
    return;
  }
  // The contexts in the built-in table do not overlap for these callers, so one entry matches and
  // not several.
  ASSERT_EQ(result->size(), 1u);
  auto entries = site_authority().table().allow_entries(c.identifier);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ((*result)[0], &(*entries)[static_cast<std::size_t>(c.outcome)]);
}

// A granted identifier, for rows and tests in which something other than the identifier is being
// varied.
const std::string kTitle = "plugin:window|title";

// Varies caller and window while the identifier stays the same. The explicit ":443" is the default
// port of https and parsing drops it, so that row ends at entry 1 like the bare host, while
// ":8443" stays in the URL and is refused.
INSTANTIATE_TEST_SUITE_P(
    Callers, SiteCheck,
    ::testing::Values(
        // The site at its bare and "www." hosts; not at other hosts, schemes or ports.
        CheckCase{"https://" + kSite, "main", kTitle, 1},
        CheckCase{"https://www." + kSite, "main", kTitle, 2},
        CheckCase{"https://app." + kSite, "main", kTitle, kDenied},
        CheckCase{"https://www.www." + kSite, "main", kTitle, kDenied},
        CheckCase{"https://" + kSite + ".attacker.test", "main", kTitle, kDenied},
        CheckCase{"https://x" + kSite, "main", kTitle, kDenied},
        CheckCase{"http://" + kSite, "main", kTitle, kDenied},
        CheckCase{"http://www." + kSite, "main", kTitle, kDenied},
        CheckCase{"https://" + kSite + ":8443", "main", kTitle, kDenied},
        CheckCase{"https://" + kSite + ":443", "main", kTitle, 1},
        CheckCase{"https://www." + kSite + ":443/", "main", kTitle, 2},
        CheckCase{"wss://" + kSite, "main", kTitle, kDenied},
        // Host letter case is normalised by parsing; path, query, fragment and user
        // information never matter.
        CheckCase{"https://" + kSite + "/", "main", kTitle, 1},
        CheckCase{"https://" + kSite + "/deep/path?q=1&r#frag", "main", kTitle, 1},
        CheckCase{"https://www." + kSite + "/?#", "main", kTitle, 2},
        CheckCase{"https://user:pw@" + kSite + "/x", "main", kTitle, 1},
        // The loopback development origin: plain HTTP on port 3000 only.
        CheckCase{"http://" + kLoopback + ":3000", "main", kTitle, 3},
        CheckCase{"http://" + kLoopback + ":3000/page?x#y", "main", kTitle, 3},
        CheckCase{"http://" + kLoopback + ":3001", "main", kTitle, kDenied},
        CheckCase{"http://" + kLoopback, "main", kTitle, kDenied},
        CheckCase{"https://" + kLoopback + ":3000", "main", kTitle, kDenied},
        CheckCase{"http://127.0.0.1:3000", "main", kTitle, kDenied},
        // The shell's own asset address is local; the bridge's "ipc" scheme is not.
        CheckCase{"shell://localhost", "main", kTitle, 0},
        CheckCase{"ipc://localhost", "main", kTitle, kDenied},
        // Only the window labelled "main".
        CheckCase{"https://" + kSite, "Main", kTitle, kDenied},
        CheckCase{"https://" + kSite, "main2", kTitle, kDenied},
        CheckCase{"https://" + kSite, "", kTitle, kDenied},
        CheckCase{"shell://localhost", "other", kTitle, kDenied}));

// Varies the identifier, mostly from the bare site host in window "main", so an admitted row gives
// 1 there and 0 for the shell address. Lookup uses the whole identifier:
// "plugin:window|title|title" is refused although its first two pieces name a granted command.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, SiteCheck,
    ::testing::Values(
        CheckCase{"https://" + kSite, "main", "plugin:window|set_title", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:window|close", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:webview|create_webview_window", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:opener|open_path", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:app|default_window_icon", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:opener|open_url", 1},
        CheckCase{"https://" + kSite, "main", "plugin:app|shell_version", 1},
        // Exact bytes: other letter case, no prefix, "core:" inside, a second "|".
        CheckCase{"https://" + kSite, "main", "plugin:Window|title", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:window|Title", kDenied},
        CheckCase{"https://" + kSite, "main", "PLUGIN:window|title", kDenied},
        CheckCase{"https://" + kSite, "main", "window|title", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:core:window|title", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:window|title|title", kDenied},
        CheckCase{"https://" + kSite, "main", "plugin:window|title ", kDenied},
        // A group the shell lacks is refused here, not by dispatch.
        CheckCase{"https://" + kSite, "main", "plugin:fs|read_file", kDenied},
        // The tray is granted although no tray group exists; dispatch refuses it later.
        CheckCase{"https://" + kSite, "main", "plugin:tray|new", 1},
        CheckCase{"shell://localhost", "main", "plugin:tray|set_title", 0},
        // The channel data fetch passes whoever sends it, from any window.
        CheckCase{"https://attacker.test", "other", "plugin:__SHELL_CHANNEL__|fetch", kUnchecked},
        CheckCase{"shell://localhost", "main", "plugin:__SHELL_CHANNEL__|fetch", kUnchecked},
        // An application command: unchecked from a local caller, refused from a remote one.
        CheckCase{"shell://localhost", "main", "my_app_command", kUnchecked},
        CheckCase{"shell://localhost", "other", "my_app_command", kUnchecked},
        CheckCase{"https://" + kSite, "main", "my_app_command", kDenied},
        CheckCase{"http://" + kLoopback + ":3000", "main", "my_app_command", kDenied}));

// Every granted identifier is admitted for every trusted caller, each by its own entry.
TEST(SiteCheckAll, EveryGrantedIdentifierAdmitsEachTrustedCaller) {
  // Pairs a caller with the position of its entry in each key's list: local first, then the remote
  // patterns in capability order.
  const std::pair<std::string, std::size_t> callers[] = {{"shell://localhost", 0},
                                                         {"https://" + kSite, 1},
                                                         {"https://www." + kSite, 2},
                                                         {"http://" + kLoopback + ":3000", 3}};
  // Walks the table itself, so a newly granted key is covered without an edit here. The number of
  // keys is asserted in the access table tests, which matters because an empty table would make
  // this loop pass.
  for (const auto& [key, entries] : site_authority().table().allow) {
    for (const auto& [caller_url, index] : callers) {
      auto result = site_authority().check(key, "main", std::string_view("main"),
                                           acl::classify_caller(parsed(caller_url)));
      ASSERT_TRUE(result.has_value()) << key << " " << caller_url;
      ASSERT_EQ(result->size(), 1u);
      // entries refers into the table the Authority holds, so its addresses can be compared with
      // the returned pointers.
      EXPECT_EQ((*result)[0], &entries[index]);
    }
  }
}

// The window label may be given as a callable instead of a text. The counter shows that it is read
// once per check, so a label that changes between reads could not give one check two answers.
TEST(SiteCheckAll, WindowLabelReaderIsCalledOnceAndDecides) {
  const CallerOrigin site = acl::classify_caller(parsed("https://" + kSite));
  int calls = 0;
  auto admitted = site_authority().check(
      kTitle, "main",
      [&] {
        ++calls;
        return std::string("main");
      },
      site);
  EXPECT_TRUE(admitted.has_value());
  EXPECT_EQ(calls, 1);
  // Identifier and caller are as before and just the label differs, so the refusal can come from
  // nothing else.
  auto refused = site_authority().check(
      kTitle, "main",
      [&] {
        ++calls;
        return std::string("settings");
      },
      site);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command plugin:window|title not allowed by ACL");
  // One counter spans both checks, so 2 means one read for the admitted call and one for the
  // refused call.
  EXPECT_EQ(calls, 2);
}

// ---- Resolution on hand-built tables: deny entries, web-view labels, several matches -------

acl::Glob glob(std::string_view text) { return *acl::Glob::compile(text); }

// Builds an entry for local callers. The two label lists are alternatives, and an empty list
// matches no label. scope_ref is a key into command_scopes, and leaving it out means the entry
// brings no scope of its own.
acl::AccessEntry local_entry(std::vector<acl::Glob> windows, std::vector<acl::Glob> webviews,
                             std::optional<std::uint64_t> scope_ref = std::nullopt) {
  return acl::AccessEntry{.scope_ref = scope_ref,
                          .window_patterns = std::move(windows),
                          .webview_patterns = std::move(webviews),
                          .context = acl::LocalContext{}};
}

TEST(ResolveAccess, DenyEntriesWinOverAllowEntries) {
  acl::AccessTable table;
  table.allow["plugin:a|x"].push_back(local_entry({glob("main")}, {}));
  // Its window pattern does not match the "main" used below, which shows that a deny entry blocks
  // on context alone.
  table.deny["plugin:a|x"].push_back(local_entry({glob("other")}, {}));
  const auto local = CallerOrigin::local();
  // The deny entry's context matches the caller; its labels play no part.
  EXPECT_TRUE(acl::resolve_access(table, "plugin:a|x", "main", "main", local).empty());
  // A deny entry for another calling context does not block.
  const auto remote = CallerOrigin::remote(parsed("https://" + kSite));
  // Borrows the context of entry 1, the bare site host, which saves compiling a URL pattern by
  // hand. The new entry joins the local one under the same key.
  table.allow["plugin:a|x"].push_back(acl::AccessEntry{
      .scope_ref = std::nullopt,
      .window_patterns = {glob("main")},
      .webview_patterns = {},
      .context =
          std::get<acl::RemoteContext>(site_authority().table().allow.at(kTitle)[1].context)});
  // The local allow entry does not fit this remote caller, and neither does the local deny entry,
  // so just the entry added above is left.
  EXPECT_EQ(acl::resolve_access(table, "plugin:a|x", "main", "main", remote).size(), 1u);
}

TEST(ResolveAccess, WebviewOrWindowLabelAdmitsAndEveryMatchIsKeptInOrder) {
  acl::AccessTable table;
  // The expected pointers below point into this vector. Entries must all be added before
  // resolving, because a later push_back could move them.
  auto& list = table.allow["plugin:a|x"];
  list.push_back(local_entry({glob("main")}, {}));
  list.push_back(local_entry({}, {glob("panel-*")}));
  list.push_back(local_entry({glob("m?in")}, {glob("nope")}));
  const auto local = CallerOrigin::local();

  // The web-view label comes before the window label. Window "main" matches entries 0 and 2, the
  // latter through "m?in" although its web-view pattern fails, and "panel-1" matches entry 1.
  auto both = acl::resolve_access(table, "plugin:a|x", "panel-1", "main", local);
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0], &list[0]);
  EXPECT_EQ(both[1], &list[1]);
  EXPECT_EQ(both[2], &list[2]);

  auto webview_only = acl::resolve_access(table, "plugin:a|x", "panel-2", "elsewhere", local);
  ASSERT_EQ(webview_only.size(), 1u);
  EXPECT_EQ(webview_only[0], &list[1]);

  // Labels are not crossed over: the web view is called "main" here, but "main" is a window
  // pattern, so nothing matches.
  EXPECT_TRUE(acl::resolve_access(table, "plugin:a|x", "main", "elsewhere", local).empty());
  // An identifier without a row gives an empty list, the same answer as a row in which nothing
  // matches.
  EXPECT_TRUE(acl::resolve_access(table, "plugin:a|y", "panel-1", "main", local).empty());
}

TEST(AppCommandFlag, MakesLocalApplicationCommandsChecked) {
  acl::AccessTable table;
  table.app_command_flag = true;
  table.allow["granted"].push_back(local_entry({glob("main")}, {}));
  // Takes the table over, so the flag and the rows have to be set before this line.
  const acl::Authority authority(std::move(table));
  EXPECT_TRUE(authority.app_command_flag());
  const auto local = CallerOrigin::local();
  EXPECT_EQ(authority.check("granted", "main", std::string_view("main"), local)->size(), 1u);
  // Without the flag this plain command from a local caller would pass unchecked. With it the
  // command is looked up, and having no row it is refused.
  auto refused = authority.check("other", "main", std::string_view("main"), local);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command other not allowed by ACL");
}

// ---- Scope lookups -------------------------------------------------------------------------

// A URL scope entry as the opener builds it: a glob over the URL text and an application
// rule (here always the default one: no program named).
struct UrlEntry {
  enum class Rule { Default };
  acl::Glob pattern;
  Rule rule;

  // Scope lookups call this function once for each stored value. The error text it returns reaches
  // the caller of the lookup behind a fixed prefix.
  static std::expected<UrlEntry, std::string> from_scope_value(const acl::ScopeValue& value) {
    // The order of the tests matters: subscripting a const value is valid only when it is an
    // object that holds the key.
    if (!value.is_object() || !value.contains("url") || !value["url"].is_string())
      return std::unexpected(std::string("missing field `url`"));
    auto compiled = acl::Glob::compile(value["url"].get<std::string>());
    if (!compiled) return std::unexpected(compiled.error());
    return UrlEntry{std::move(*compiled), Rule::Default};
  }
};

// Refuses whatever it is given, which shows both how the error is wrapped and, for groups without
// a row, that no conversion takes place.
struct RefusingEntry {
  static std::expected<RefusingEntry, std::string> from_scope_value(const acl::ScopeValue&) {
    return std::unexpected(std::string("invalid type: map, expected a string"));
  }
};

// Fails by exception instead of by return value, for the case where a conversion reads a field
// without testing for it.
struct ThrowingEntry {
  std::string text;
  static std::expected<ThrowingEntry, std::string> from_scope_value(const acl::ScopeValue& value) {
    // The opener values hold only "url", so at() throws here.
    return ThrowingEntry{value.at("missing").get<std::string>()};
  }
};

// The first dereference opens the expected result and the second follows the smart pointer inside
// it.
TEST(GlobalScope, OpenerValuesBecomeFourDefaultRuleEntriesInOrder) {
  auto scope = site_authority().global_scope<UrlEntry>("opener");
  ASSERT_TRUE(scope.has_value()) << scope.error();
  const std::vector<std::string> expected = {"mailto:*", "tel:*", "http://*", "https://*"};
  // Fatal, because the loop below indexes by the expected size.
  ASSERT_EQ((*scope)->allow.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*scope)->allow[i].pattern.text(), expected[i]);
    EXPECT_EQ((*scope)->allow[i].rule, UrlEntry::Rule::Default);
  }
  EXPECT_TRUE((*scope)->deny.empty());
  EXPECT_TRUE((*scope)->allow[3].pattern.matches("https://example.com/a/b"));
  EXPECT_FALSE((*scope)->allow[3].pattern.matches("file:///etc/passwd"));

  // Converted once, then served from the cache.
  auto again = site_authority().global_scope<UrlEntry>("opener");
  ASSERT_TRUE(again.has_value());
  // Equal addresses prove that the second lookup returned the stored object and not an equal copy.
  EXPECT_EQ(again->get(), scope->get());
}

TEST(GlobalScope, AGroupWithoutARowYieldsTwoEmptyLists) {
  // Neither key has a global scope row. That counts as success with nothing listed, not as an
  // error.
  for (std::string_view group : {std::string_view("window"), acl::kAppAclKey}) {
    auto scope = site_authority().global_scope<UrlEntry>(group);
    ASSERT_TRUE(scope.has_value()) << scope.error();
    EXPECT_TRUE((*scope)->allow.empty());
    EXPECT_TRUE((*scope)->deny.empty());
  }
  // No row means nothing to convert, so even a refusing type succeeds.
  EXPECT_TRUE(site_authority().global_scope<RefusingEntry>("window").has_value());
}

TEST(GlobalScope, ConversionFailuresNameTheirCause) {
  // "opener" has a row, so a conversion does run here, unlike in the test above.
  auto refused = site_authority().global_scope<RefusingEntry>("opener");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "error deserializing scope: invalid type: map, expected a string");

  auto thrown = site_authority().global_scope<ThrowingEntry>("opener");
  ASSERT_FALSE(thrown.has_value());
  // Just the prefix is compared, since the rest is the exception's own wording.
  EXPECT_TRUE(thrown.error().starts_with("error deserializing scope: ")) << thrown.error();

  // Failure of one type leaves the other types' cache alone.
  EXPECT_TRUE(site_authority().global_scope<UrlEntry>("opener").has_value());
}

TEST(GlobalScope, DenyValuesFollowAllowValuesAndBadValuesFail) {
  acl::AccessTable table;
  // Each inner double brace makes one object with a single member, so allow holds two values and
  // deny one.
  table.global_scopes["g"] =
      acl::Scope{.allow = {{{"url", "a*"}}, {{"url", "b*"}}}, .deny = {{{"url", "ab"}}}};
  // The allow value converts and the deny value does not, so one bad value in either list fails
  // the whole lookup.
  table.global_scopes["bad"] = acl::Scope{.allow = {{{"url", "ok"}}}, .deny = {{{"nourl", 1}}}};
  const acl::Authority authority(std::move(table));
  auto scope = authority.global_scope<UrlEntry>("g");
  ASSERT_TRUE(scope.has_value()) << scope.error();
  ASSERT_EQ((*scope)->allow.size(), 2u);
  EXPECT_EQ((*scope)->allow[1].pattern.text(), "b*");
  ASSERT_EQ((*scope)->deny.size(), 1u);
  EXPECT_EQ((*scope)->deny[0].pattern.text(), "ab");

  auto bad = authority.global_scope<UrlEntry>("bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "error deserializing scope: missing field `url`");
}

TEST(GlobalScope, ConcurrentFirstLookupsShareOneConversion) {
  auto table = acl::build_site_access_table();
  ASSERT_TRUE(table.has_value());
  // A fresh Authority is needed, because other tests may already have filled the shared one's
  // cache for this type and group.
  const acl::Authority authority(std::move(*table));
  // Sized before the threads start, so each thread writes its own slot and no lock is needed.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      auto scope = authority.global_scope<UrlEntry>("opener");
      // A failed lookup becomes a null pointer, which leaves the assertions to the main thread.
      seen[i] = scope ? scope->get() : nullptr;
    });
  // Joining makes the threads' writes visible before seen is read.
  for (auto& t : threads) t.join();
  // Eight failures would also be equal to one another, so the first slot must be shown to be
  // non-null.
  ASSERT_NE(seen[0], nullptr);
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(CommandScope, EmptyForTheBuiltInTableAndMergedInEntryOrderOtherwise) {
  const CallerOrigin site = acl::classify_caller(parsed("https://" + kSite));
  auto resolved =
      site_authority().check("plugin:opener|open_url", "main", std::string_view("main"), site);
  ASSERT_TRUE(resolved.has_value());
  // The built-in entries have no scope_ref, so there is nothing to merge and the result is two
  // empty lists.
  auto none = site_authority().command_scope<UrlEntry>(*resolved);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->allow.empty());
  EXPECT_TRUE(none->deny.empty());

  acl::AccessTable table;
  // The numbers run against the entry order on purpose: merging by key would put 3 before 7, while
  // the entries below name 7 first.
  table.command_scopes[7] = acl::Scope{.allow = {{{"url", "seven"}}}, .deny = {}};
  table.command_scopes[3] = acl::Scope{.allow = {{{"url", "three"}}}, .deny = {{{"url", "x"}}}};
  auto& list = table.allow["plugin:a|x"];
  list.push_back(local_entry({glob("main")}, {}, 7));
  // An entry without a scope adds nothing to the merge but still counts among the three matches.
  list.push_back(local_entry({glob("main")}, {}));
  list.push_back(local_entry({glob("main")}, {}, 3));
  // list refers into the table moved here and is not used again after this line.
  const acl::Authority authority(std::move(table));
  auto entries =
      authority.check("plugin:a|x", "main", std::string_view("main"), CallerOrigin::local());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  // The entries are pointers into the Authority's table, so the Authority must outlive them.
  auto merged = authority.command_scope<UrlEntry>(*entries);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  ASSERT_EQ(merged->allow.size(), 2u);
  // Entry order 7, none, 3 gives "seven" and then "three"; the deny list gets its one value from
  // scope 3.
  EXPECT_EQ(merged->allow[0].pattern.text(), "seven");
  EXPECT_EQ(merged->allow[1].pattern.text(), "three");
  ASSERT_EQ(merged->deny.size(), 1u);
  EXPECT_EQ(merged->deny[0].pattern.text(), "x");
}

}  // namespace
