#include "app/navigation_policy.h"

#include <gtest/gtest.h>

namespace {

enum class Outcome { Allow, LeaveAndLaunch, LeaveWithoutLaunch };

struct NavCase {
  const char* target;
  Outcome outcome;
  const char* launched = nullptr;  // the serialised target, when it differs from `target`
};

void PrintTo(const NavCase& c, std::ostream* os) { *os << '"' << c.target << '"'; }

void expect_decision(const std::optional<std::string>& home_host, const NavCase& c) {
  auto leaving = app::leaving_navigation(c.target, home_host);
  switch (c.outcome) {
    case Outcome::Allow:
      EXPECT_FALSE(leaving.has_value()) << c.target << " left for " << leaving->target;
      break;
    case Outcome::LeaveAndLaunch:
    case Outcome::LeaveWithoutLaunch:
      ASSERT_TRUE(leaving.has_value()) << c.target << " was allowed";
      EXPECT_EQ(leaving->target, c.launched ? c.launched : c.target);
      EXPECT_EQ(leaving->hand_to_default_handler, c.outcome == Outcome::LeaveAndLaunch) << c.target;
      break;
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
        NavCase{"mailto:someone@example.org", Outcome::Allow},
        NavCase{"tel:+15550100", Outcome::Allow},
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

}  // namespace
