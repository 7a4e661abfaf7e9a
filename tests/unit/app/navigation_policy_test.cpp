#include "app/navigation_policy.h"

#include "app/site_address.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using app::NavigationDecision;
using app::NavigationFrame;
using app::NavigationOutcome;

enum class Outcome { Allow, LeaveAndLaunch, LeaveWithoutLaunch };

struct NavCase {
  const char* target;
  Outcome outcome;
  const char* launched = nullptr;  // the serialised target, when it differs from `target`
};

void PrintTo(const NavCase& c, std::ostream* os) { *os << '"' << c.target << '"'; }

NavigationDecision decision_of(const NavCase& c) {
  switch (c.outcome) {
    case Outcome::Allow:
      return {};
    case Outcome::LeaveAndLaunch:
      return {NavigationOutcome::leave, c.launched ? c.launched : c.target};
    case Outcome::LeaveWithoutLaunch:
      return {NavigationOutcome::leave, std::nullopt};
  }
  return {};
}

std::string describe(const NavigationDecision& d) {
  const char* names[] = {"allow", "leave", "refuse", "hand over"};
  return std::string(names[static_cast<int>(d.outcome)]) +
         (d.launch_target ? " launching " + *d.launch_target : "");
}

// A main-frame navigation, and a sub-frame one the user started, are judged alike.
constexpr NavigationFrame kJudgedAlike[] = {{.main_frame = true, .user_gesture = false},
                                            {.main_frame = true, .user_gesture = true},
                                            {.main_frame = false, .user_gesture = true}};

void expect_decision(const std::optional<std::string>& home_host, const NavCase& c) {
  const NavigationDecision expected = decision_of(c);
  for (const NavigationFrame frame : kJudgedAlike) {
    const NavigationDecision got = app::decide_navigation(c.target, frame, home_host);
    EXPECT_EQ(got, expected) << c.target << " (main frame " << frame.main_frame << ", gesture "
                             << frame.user_gesture << "): " << describe(got);
  }
}

class SiteHomeHost : public testing::TestWithParam<NavCase> {};

TEST_P(SiteHomeHost, Decides) { expect_decision(std::string("zoduviredez.com"), GetParam()); }

// One case per line reads as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteHomeHost,
    testing::Values(
        // On the site: scheme, port, credentials, path, query and fragment are not compared.
        NavCase{"https://zoduviredez.com/", Outcome::Allow},
        NavCase{"https://www.zoduviredez.com/account?tab=1#top", Outcome::Allow},
        NavCase{"http://zoduviredez.com/", Outcome::Allow},
        NavCase{"https://zoduviredez.com:8443/x", Outcome::Allow},
        NavCase{"https://user:pw@zoduviredez.com/", Outcome::Allow},
        NavCase{"HTTPS://WWW.ZODUVIREDEZ.COM/", Outcome::Allow},
        NavCase{"ws://zoduviredez.com/socket", Outcome::Allow},
        // No host, or not a URL at all: allowed.
        NavCase{"about:blank", Outcome::Allow},
        NavCase{"about:srcdoc", Outcome::Allow},
        NavCase{"data:text/html,<p>x</p>", Outcome::Allow},
        NavCase{"blob:https://example.org/0b3d7f4e-1c0a-4f1e-9d1b-3c0c9e1b2a77", Outcome::Allow},
        NavCase{"file:///etc/passwd", Outcome::Allow},
        NavCase{"javascript:alert(1)", Outcome::Allow},
        NavCase{"", Outcome::Allow},
        NavCase{"not a url", Outcome::Allow},
        NavCase{"https://exa mple.org/", Outcome::Allow},
        // Leaving the site: handed to the default handler, serialised.
        NavCase{"https://example.org/page?q=1#f", Outcome::LeaveAndLaunch},
        NavCase{"http://example.org", Outcome::LeaveAndLaunch, "http://example.org/"},
        NavCase{"https://shop.zoduviredez.com/", Outcome::LeaveAndLaunch},
        NavCase{"https://www2.zoduviredez.com/", Outcome::LeaveAndLaunch},
        NavCase{"https://www.www.zoduviredez.com/", Outcome::LeaveAndLaunch},
        NavCase{"https://zoduviredez.com.example.org/", Outcome::LeaveAndLaunch},
        NavCase{"https://evilzoduviredez.com/", Outcome::LeaveAndLaunch},
        NavCase{"https://zoduviredez.com./", Outcome::LeaveAndLaunch},
        NavCase{"https://WWW.Example.ORG/A", Outcome::LeaveAndLaunch, "https://www.example.org/A"},
        NavCase{"https://127.0.0.1/", Outcome::LeaveAndLaunch},
        // Leaving with a scheme that is not given to the desktop's handlers.
        NavCase{"file://fileserver/share/setup.exe", Outcome::LeaveWithoutLaunch},
        NavCase{"ssh://example.org/", Outcome::LeaveWithoutLaunch},
        NavCase{"ftp://example.org/file", Outcome::LeaveWithoutLaunch},
        NavCase{"custom-handler://run/payload", Outcome::LeaveWithoutLaunch},
        NavCase{"ws://example.org/", Outcome::LeaveWithoutLaunch}));
// clang-format on

TEST(NavigationPolicy, WithoutHomeHostEverythingIsAllowed) {
  for (const char* target :
       {"https://example.org/", "custom-handler://run/x", "https://zoduviredez.com/"}) {
    expect_decision(std::nullopt, NavCase{target, Outcome::Allow});
  }
}

TEST(NavigationPolicy, OtherHomeHosts) {
  // The empty home host (a site address of "https://www.").
  expect_decision(std::string(""), NavCase{"https://www./x", Outcome::Allow});
  expect_decision(std::string(""), NavCase{"https://example.org/", Outcome::LeaveAndLaunch});
  // Loopback development hosts, with their ports ignored.
  expect_decision(std::string("localhost"), NavCase{"http://localhost:3000/p", Outcome::Allow});
  expect_decision(std::string("localhost"),
                  NavCase{"http://127.0.0.1:3000/p", Outcome::LeaveAndLaunch});
  expect_decision(std::string("127.0.0.1"), NavCase{"http://127.0.0.1:8080/", Outcome::Allow});
  expect_decision(std::string("[::1]"), NavCase{"http://[::1]:3000/", Outcome::Allow});
  expect_decision(std::string("[::1]"),
                  NavCase{"http://[0:0::1]:3000/", Outcome::Allow});  // serialised form compared
}

// A sub-frame navigating to another host on its own (an embedded third-party frame loading)
// is refused without a launch and without a return home, which would load the frame again.
TEST(NavigationPolicy, SubFrameWithoutGestureToAnotherHostIsRefusedQuietly) {
  const std::optional<std::string> home = "zoduviredez.com";
  constexpr NavigationFrame kSubFrame{.main_frame = false, .user_gesture = false};
  struct Case {
    const char* target;
    NavigationDecision expected;
  };
  const Case cases[] = {
      {"https://ads.example.org/frame", {NavigationOutcome::refuse, std::nullopt}},
      {"custom-handler://run/payload", {NavigationOutcome::refuse, std::nullopt}},
      {"https://shop.zoduviredez.com/embed", {NavigationOutcome::refuse, std::nullopt}},
      // On the site, or naming no host: allowed as in the main frame.
      {"https://www.zoduviredez.com/embed", {}},
      {"http://zoduviredez.com:8080/embed", {}},
      {"about:blank", {}},
      {"about:srcdoc", {}},
      {"data:text/html,<p>x</p>", {}},
      {"not a url", {}},
  };
  for (const auto& c : cases) {
    const NavigationDecision got = app::decide_navigation(c.target, kSubFrame, home);
    EXPECT_EQ(got, c.expected) << c.target << ": " << describe(got);
  }
  // Without a home host nothing is judged, in any frame.
  EXPECT_EQ(app::decide_navigation("https://ads.example.org/", kSubFrame, std::nullopt),
            NavigationDecision{});
}

// Mail and phone addresses have no page in the engine: one the user follows goes to the
// default handler, serialised, and the window stays; one nobody clicked for only stays. The
// same in every frame and with any home host, or none.
TEST(NavigationPolicy, MailAndPhoneAddressesAreHandedOverAndThePageStays) {
  const struct {
    const char* target;
    const char* launched;
  } cases[] = {
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"mailto:a.person+tag@example.org?subject=Hi%20there&body=x",
       "mailto:a.person+tag@example.org?subject=Hi%20there&body=x"},
      {"MAILTO:someone@zoduviredez.com", "mailto:someone@zoduviredez.com"},
      {"tel:+1-555-0100", "tel:+1-555-0100"},
      {"tel:+15550100;ext=2", "tel:+15550100;ext=2"},
  };
  const std::optional<std::string> homes[] = {"zoduviredez.com", "localhost", std::nullopt};
  for (const auto& c : cases) {
    for (const auto& home : homes) {
      for (const bool main_frame : {true, false}) {
        const std::string where = std::string(c.target) + " at home " + home.value_or("(none)") +
                                  (main_frame ? " in the main frame" : " in a sub-frame");
        const NavigationDecision clicked = app::decide_navigation(
            c.target, {.main_frame = main_frame, .user_gesture = true}, home);
        EXPECT_EQ(clicked, (NavigationDecision{NavigationOutcome::hand_over, c.launched}))
            << where << ": " << describe(clicked);
        const NavigationDecision scripted = app::decide_navigation(
            c.target, {.main_frame = main_frame, .user_gesture = false}, home);
        EXPECT_EQ(scripted, (NavigationDecision{NavigationOutcome::refuse, std::nullopt}))
            << where << ": " << describe(scripted);
      }
    }
  }
  // Other schemes without a host are still the engine's to handle.
  for (const char* target : {"sms:+15550100", "callto:someone", "news:comp.lang"}) {
    EXPECT_EQ(app::decide_navigation(target, {.user_gesture = true}, "zoduviredez.com"),
              NavigationDecision{})
        << target;
  }
}

// The engine's content rules as the engine runs them: read with std::regex (their expressions
// are a subset of ECMAScript's), matched against the serialised URL, the last matching rule's
// action deciding.
class CompiledRules {
 public:
  explicit CompiledRules(const std::optional<std::string>& home_host) {
    const auto rules = nlohmann::json::parse(app::off_host_document_rules(home_host));
    for (const auto& rule : rules) {
      const auto& trigger = rule.at("trigger");
      EXPECT_EQ(trigger.at("resource-type"), nlohmann::json::array({"document"}));
      auto flags = std::regex::ECMAScript;
      if (!trigger.value("url-filter-is-case-sensitive", false)) flags |= std::regex::icase;
      rules_.emplace_back(std::regex(trigger.at("url-filter").get<std::string>(), flags),
                          rule.at("action").at("type").get<std::string>());
    }
  }
  std::size_t size() const { return rules_.size(); }
  bool blocks(const std::string& url) const {
    bool block = false;
    for (const auto& [filter, action] : rules_) {
      if (!std::regex_search(url, filter)) continue;
      block = action == "block";
    }
    return block;
  }

 private:
  std::vector<std::pair<std::regex, std::string>> rules_;
};

// A host as the page may write it, and the host the URL parser makes of it.
struct HostSpelling {
  std::string written;
  std::string parsed;
};

// Every home host below, and spellings around each, written in the ways a page can.
std::vector<HostSpelling> host_spellings(const std::string& home) {
  std::vector<HostSpelling> out = {
      {"example.org", "example.org"},
      {"127.0.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"[::1]", "[::1]"},
      {"[0:0::1]", "[::1]"},
      {"[::ffff:127.0.0.1]", "[::ffff:7f00:1]"},
      {"localhost", "localhost"},
      {"LOCALHOST", "localhost"},
      {"localhost.", "localhost."},
      {"b\xc3\xbc"
       "cher.example",
       "xn--bcher-kva.example"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"B\xc3\x9c"
       "CHER.example",
       "xn--bcher-kva.example"},
  };
  if (home.front() != '[' && !std::isdigit(static_cast<unsigned char>(home.back()))) {
    std::string upper = home;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<HostSpelling> around = {
        {home, home},
        {"www." + home, "www." + home},
        {upper, home},
        {"WWW." + upper, "www." + home},
        {home + ".", home + "."},
        {"www." + home + ".", "www." + home + "."},
        {"www.www." + home, "www.www." + home},
        {"sub." + home, "sub." + home},
        {"evil" + home, "evil" + home},
        {home + ".example.org", home + ".example.org"},
    };
    out.insert(out.end(), around.begin(), around.end());
  }
  return out;
}

// Every combination of userinfo, host, port and a path, query or fragment holding "@" and the
// home host, judged by the policy and by the rules: both must find the host the URL parser
// finds, whatever the text around it says.
TEST(OffHostDocumentRules, JudgeTheParsedHostAsThePolicyDoes) {
  EXPECT_EQ(app::off_host_document_rules(std::nullopt), "");
  std::size_t judged = 0;
  for (const std::string home :
       {"zoduviredez.com", "localhost", "127.0.0.1", "[::1]", "xn--bcher-kva.example"}) {
    SCOPED_TRACE("home host " + home);
    const CompiledRules rules(home);
    ASSERT_EQ(rules.size(), 3u);
    const std::string userinfos[] = {
        "", home + "@", home + ":3000@", "www." + home + "@", "user:pw@", "a@" + home + "@", ":@"};
    const std::string ports[] = {"", ":3000", ":65535", ":"};
    const std::string tails[] = {
        "", "/", "/p@" + home + "/x", "/@" + home + ":3000/", "?u=x@" + home, "#@" + home};
    for (const HostSpelling& host : host_spellings(home)) {
      const bool on_site = std::string(app::strip_www_prefix(host.parsed)) == home;
      for (const char* scheme : {"http://", "https://"}) {
        for (const std::string& userinfo : userinfos) {
          for (const std::string& port : ports) {
            for (const std::string& tail : tails) {
              const std::string target = scheme + userinfo + host.written + port + tail;
              const auto parsed = url::parse(target);
              ASSERT_TRUE(parsed.has_value()) << target;
              ASSERT_EQ(parsed->host_serialized().value_or(""), host.parsed) << target;
              const NavigationDecision main = app::decide_navigation(target, {}, home);
              EXPECT_EQ(main.outcome, on_site ? NavigationOutcome::allow : NavigationOutcome::leave)
                  << target;
              if (!on_site) {
                EXPECT_EQ(main.launch_target, parsed->href()) << target;
              }
              EXPECT_EQ(app::decide_navigation(target, {.main_frame = false}, home).outcome,
                        on_site ? NavigationOutcome::allow : NavigationOutcome::refuse)
                  << target;
              // The engine matches the serialised URL.
              EXPECT_EQ(rules.blocks(parsed->href()), !on_site) << parsed->href();
              ++judged;
            }
          }
        }
      }
    }
  }
  std::printf("[          ] %zu URLs judged by the policy and the rules\n", judged);
}

// What has no host, or is not a URL the engine would load, is never blocked; another scheme
// on another host is.
TEST(OffHostDocumentRules, HostlessTargetsPassAndEveryHostedSchemeIsJudged) {
  const CompiledRules rules(std::string("zoduviredez.com"));
  for (const char* url :
       {"about:blank", "about:srcdoc", "data:text/html,<p>x</p>", "blob:https://evil.example/0b6c",
        "file:///etc/hosts", "javascript:alert(1)"}) {
    EXPECT_FALSE(rules.blocks(url)) << url;
    EXPECT_EQ(app::decide_navigation(url, {}, std::string("zoduviredez.com")).outcome,
              NavigationOutcome::allow)
        << url;
  }
  // A mail address is not a document either; the policy decides it (refused without a click).
  EXPECT_FALSE(rules.blocks("mailto:a@evil.example"));
  for (const char* url : {"ftp://evil.example/file", "file://fileserver/share",
                          "foo://evil.example", "ws://zoduviredez.com@evil.example/"}) {
    EXPECT_TRUE(rules.blocks(url)) << url;
  }
  for (const char* url : {"foo://zoduviredez.com", "foo://zoduviredez.com?x",
                          "ws://user@www.zoduviredez.com:8080/"}) {
    EXPECT_FALSE(rules.blocks(url)) << url;
  }
  // A home host is written in as a literal: its dots match only dots.
  EXPECT_TRUE(CompiledRules(std::string("a.b")).blocks("https://axb/"));
}

}  // namespace
