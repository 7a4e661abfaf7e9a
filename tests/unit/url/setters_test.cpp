// The URL API's setters and the state overrides they (and URL-pattern canonicalisation)
// run the parser with.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

enum class Setter { Protocol, Username, Password, Host, Hostname, Port, Pathname, Search, Hash };

struct SetterCase {
  const char* href;
  Setter setter;
  std::string value;
  const char* expected;
};

void apply(url::Url& u, Setter setter, std::string_view value) {
  switch (setter) {
    case Setter::Protocol:
      u.set_protocol(value);
      break;
    case Setter::Username:
      u.set_username(value);
      break;
    case Setter::Password:
      u.set_password(value);
      break;
    case Setter::Host:
      u.set_host(value);
      break;
    case Setter::Hostname:
      u.set_hostname(value);
      break;
    case Setter::Port:
      u.set_port(value);
      break;
    case Setter::Pathname:
      u.set_pathname(value);
      break;
    case Setter::Search:
      u.set_search(value);
      break;
    case Setter::Hash:
      u.set_hash(value);
      break;
  }
}

TEST(Setters, FollowTheSetterSteps) {
  using enum Setter;
  const SetterCase cases[] = {
      // protocol: only between special schemes or between non-special ones.
      {"a://example.net", Protocol, "b", "b://example.net"},
      {"a://example.net", Protocol, "B", "b://example.net"},
      {"a://example.net", Protocol, "bC0+-.", "bc0+-.://example.net"},
      {"a://example.net", Protocol, "0b", "a://example.net"},
      {"a://example.net", Protocol, "b,c", "a://example.net"},
      {"a://example.net", Protocol, "\xC3\xA9", "a://example.net"},
      {"http://example.net", Protocol, "b", "http://example.net/"},
      {"mailto:me@example.net", Protocol, "http", "mailto:me@example.net"},
      {"http://test@example.net", Protocol, "file", "http://test@example.net/"},
      {"https://example.net:1234", Protocol, "file", "https://example.net:1234/"},
      {"file://localhost/", Protocol, "http", "file:///"},
      {"file://hi/path", Protocol, "s", "file://hi/path"},
      {"http://example.net:443/", Protocol, "https", "https://example.net/"},
      {"http://example.net", Protocol, "https:foo : bar", "https://example.net/"},
      // username and password: not without a host, percent-encoded with the userinfo set.
      {"file:///home/you/index.html", Username, "me", "file:///home/you/index.html"},
      {"unix:/run/foo.socket", Username, "me", "unix:/run/foo.socket"},
      {"http://example.net", Username, "me", "http://me@example.net/"},
      {"http://:secret@example.net", Username, "me", "http://me:secret@example.net/"},
      {"http://me:secret@example.net", Username, "", "http://:secret@example.net/"},
      {"http://example.net", Username, "a:b@c/d", "http://a%3Ab%40c%2Fd@example.net/"},
      {"http://me@example.net", Password, "secret", "http://me:secret@example.net/"},
      {"http://me:secret@example.net", Password, "", "http://me@example.net/"},
      {"sc:///x", Password, "p", "sc:///x"},
      // host: port kept unless given, failures leave the URL, a bad port still sets the host.
      {"http://example.net", Host, "example.com:8080", "http://example.com:8080/"},
      {"http://example.net:8080", Host, "example.com", "http://example.com:8080/"},
      {"http://example.net:8080", Host, "example.com:", "http://example.com:8080/"},
      {"http://example.net/path", Host, "example.com:65536", "http://example.com/path"},
      {"http://example.net/", Host, "example.com:80", "http://example.com/"},
      {"http://example.net/", Host, "example.com\\stuff", "http://example.com/"},
      {"http://example.net/", Host, "example.com:8080stuff2", "http://example.com:8080/"},
      {"http://example.net/", Host, "[::1]:2", "http://[::1]:2/"},
      {"http://example.net/", Host, "", "http://example.net/"},
      {"http://example.net/", Host, "a b", "http://example.net/"},
      {"https://example.com/", Host, "a%C2%ADb", "https://ab/"},
      {"https://example.com/", Host, "\xC2\xAD", "https://example.com/"},
      {"https://x/", Host, "\xC3\x9F", "https://xn--zca/"},
      {"sc://x/", Host, "\xC3\x9F", "sc://%C3%9F/"},
      {"sc://x/", Host, "#", "sc:///"},
      {"sc://x/", Host, "@", "sc://x/"},
      {"sc://test@test/", Host, "", "sc://test@test/"},
      {"sc://test:12/", Host, "", "sc://test:12/"},
      {"mailto:me@example.net", Host, "example.com", "mailto:me@example.net"},
      {"file://y/", Host, "x:123", "file://y/"},
      {"file://y/", Host, "loc%41lhost", "file:///"},
      {"file://hi/x", Host, "", "file:///x"},
      {"view-source+http://example.net/path", Host, "example.com\\stuff",
       "view-source+http://example.net/path"},
      // hostname: a ":" spoils the whole value.
      {"http://example.net:8080/path", Hostname, "example.com", "http://example.com:8080/path"},
      {"http://example.net/path", Hostname, "example.com:8080", "http://example.net/path"},
      {"http://example.net/path", Hostname, "EXAMPLE.com", "http://example.com/path"},
      // port
      {"http://example.net", Port, "8080", "http://example.net:8080/"},
      {"http://example.net:8080", Port, "", "http://example.net/"},
      {"http://example.net:8080", Port, "80", "http://example.net/"},
      {"https://example.net:4433", Port, "443", "https://example.net/"},
      {"http://example.net/path", Port, "8080/stuff", "http://example.net:8080/path"},
      {"http://example.net/path", Port, "8080stuff2", "http://example.net:8080/path"},
      {"http://example.net:8080/path", Port, "65536", "http://example.net:8080/path"},
      {"http://example.net:8080/path", Port, "randomstring", "http://example.net:8080/path"},
      {"file://test/", Port, "12", "file://test/"},
      {"sc://x/", Port, "12", "sc://x:12/"},
      // pathname
      {"mailto:me@example.net", Pathname, "/foo", "mailto:me@example.net"},
      {"unix:/run/foo.socket?timeout=10", Pathname, "/var/log/../run/bar.socket",
       "unix:/var/run/bar.socket?timeout=10"},
      {"https://example.net#nav", Pathname, "home", "https://example.net/home#nav"},
      {"https://example.net#nav", Pathname, "../home", "https://example.net/home#nav"},
      {"http://example.net/home?lang=fr#nav", Pathname, "\\a\\%2E\\b\\%2e.\\c",
       "http://example.net/a/c?lang=fr#nav"},
      {"view-source+http://example.net/home?lang=fr#nav", Pathname, "\\a\\%2E\\b\\%2e.\\c",
       "view-source+http://example.net/\\a\\%2E\\b\\%2e.\\c?lang=fr#nav"},
      {"http://example.net/", Pathname, "?", "http://example.net/%3F"},
      {"http://example.net/", Pathname, "#", "http://example.net/%23"},
      {"sc://example.net", Pathname, "?", "sc://example.net/%3F"},
      {"file://monkey/", Pathname, "\\\\", "file://monkey//"},
      {"file:///unicorn", Pathname, "//monkey/..//", "file://///"},
      {"nonspecial:/", Pathname, "/.//p", "nonspecial:/.//p"},
      {"nonspecial:/", Pathname, "//p", "nonspecial:/.//p"},
      {"nonspecial:/.//", Pathname, "p", "nonspecial:/p"},
      // search and hash
      {"https://example.net#nav", Search, "lang=fr", "https://example.net/?lang=fr#nav"},
      {"https://example.net?lang=en-US#nav", Search, "?", "https://example.net/?#nav"},
      {"https://example.net?lang=en-US#nav", Search, "", "https://example.net/#nav"},
      {"https://example.net/", Search, "#x'", "https://example.net/?%23x%27"},
      {"sc://example.net/", Search, "#x'", "sc://example.net/?%23x'"},
      {"data:space ?query", Search, "", "data:space"},
      {"https://example.net", Hash, "main", "https://example.net/#main"},
      {"https://example.net?lang=en-US", Hash, "##nav", "https://example.net/?lang=en-US##nav"},
      {"https://example.net?lang=en-US#nav", Hash, "#", "https://example.net/?lang=en-US#"},
      {"https://example.net?lang=en-US#nav", Hash, "", "https://example.net/?lang=en-US"},
      {"javascript:alert(1)", Hash, "castle", "javascript:alert(1)#castle"},
      {"http://example.net", Hash, "a b`c", "http://example.net/#a%20b%60c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.href) + " <- \"" + c.value + "\" (setter " +
                 std::to_string(static_cast<int>(c.setter)) + ")");
    auto u = url::parse(c.href);
    ASSERT_TRUE(u.has_value());
    apply(*u, c.setter, c.value);
    EXPECT_EQ(u->href(), c.expected);
    if (const auto valid = u->validate(); !valid) ADD_FAILURE() << "not valid: " << valid.error();
  }
}

TEST(Setters, UserinfoEncodeSet) {
  auto u = url::parse("http://example.net/");
  ASSERT_TRUE(u);
  static constexpr char kAll[] = "\x00\x01\t\n\r\x1f !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x7f";
  u->set_username(std::string(kAll, sizeof kAll - 1) + "\xC2\x80\xC3\xA9");
  EXPECT_EQ(u->username(),
            "%00%01%09%0A%0D%1F%20!%22%23$%&'()*+,-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az"
            "%7B%7C%7D~%7F%C2%80%C3%A9");
}

// URL-pattern canonicalisation starts the parser in one state on a dummy URL and reads one
// component back.
TEST(StateOverride, CanonicalisesOneComponent) {
  struct Case {
    const char* dummy;  // nullptr: a new URL record
    url::State state;
    const char* value;
    bool ok;
    std::string (url::Url::*read)() const;
    const char* expected;
  };
  constexpr auto hostname = &url::Url::hostname;
  constexpr auto port = &url::Url::port;
  constexpr auto pathname = &url::Url::pathname;
  constexpr auto search = &url::Url::search;
  constexpr auto hash = &url::Url::hash;
  using enum url::State;
  const Case cases[] = {
      {"https://dummy.invalid/", Hostname, "EXAMPLE.com", true, hostname, "example.com"},
      {"https://dummy.invalid/", Hostname, "\xC3\xA9x.com", true, hostname, "xn--x-9fa.com"},
      {"https://dummy.invalid/", Hostname, "[::0:1]", true, hostname, "[::1]"},
      {"https://dummy.invalid/", Hostname, "a b", false, hostname, ""},
      {"https://dummy.invalid/", Hostname, "a:80", false, hostname, ""},
      {"https://dummy.invalid/", Port, "8080", true, port, "8080"},
      {"https://dummy.invalid/", Port, "443", true, port, ""},
      {"https://dummy.invalid/", Port, "65536", false, port, ""},
      {"https://dummy.invalid/", Port, "x", false, port, ""},
      {nullptr, PathStart, "/a/./b/../c", true, pathname, "/a/c"},
      {nullptr, PathStart, "/a b?#", true, pathname, "/a%20b%3F%23"},
      {nullptr, PathStart, "/%2e%2E/x/%2e", true, pathname, "/x/"},
      {"https://dummy.invalid/", Query, "a b'#", true, search, "?a%20b%27%23"},
      {"https://dummy.invalid/", Fragment, "a b`", true, hash, "#a%20b%60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dummy ? c.dummy : "(new URL)") + " <- \"" + c.value + "\"");
    auto u = c.dummy ? url::parse(c.dummy) : url::Url{};
    ASSERT_TRUE(u);
    const auto r = u->parse_with_override(c.value, c.state);
    EXPECT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(((*u).*c.read)(), c.expected);
    }
  }
}

TEST(StateOverride, OpaquePathOnAFreshUrl) {
  url::Url u;
  ASSERT_TRUE(u.parse_with_override("a b?c", url::State::OpaquePath));
  EXPECT_TRUE(u.has_opaque_path());
  EXPECT_EQ(u.pathname(), "a b");
  EXPECT_EQ(u.search(), "?c");
}

TEST(StateOverride, SchemeStartKeepsSpecialness) {
  auto u = url::parse("https://example.com/");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->parse_with_override("wss:", url::State::SchemeStart));
  EXPECT_EQ(u->protocol(), "wss:");
  EXPECT_FALSE(u->parse_with_override("1x:", url::State::SchemeStart));
  EXPECT_TRUE(u->parse_with_override("foo:", url::State::SchemeStart));  // ignored
  EXPECT_EQ(u->protocol(), "wss:");
}

}  // namespace

namespace {

// Only some states are override states in the standard; starting anywhere else must still
// be memory-safe, and the states that need a base fail cleanly.
TEST(StateOverride, EveryStateIsSafe) {
  using enum url::State;
  for (const auto state : {SchemeStart,
                           Scheme,
                           NoScheme,
                           SpecialRelativeOrAuthority,
                           PathOrAuthority,
                           Relative,
                           RelativeSlash,
                           SpecialAuthoritySlashes,
                           SpecialAuthorityIgnoreSlashes,
                           Authority,
                           Host,
                           Hostname,
                           Port,
                           File,
                           FileSlash,
                           FileHost,
                           PathStart,
                           Path,
                           OpaquePath,
                           Query,
                           Fragment}) {
    for (const char* start :
         {"https://u:p@example.com:8080/a/b?q#f", "file:///C:/x", "sc:opaque"}) {
      auto u = url::parse(start);
      ASSERT_TRUE(u);
      (void)u->parse_with_override("//x@y:1/../z?w#v", state);
      EXPECT_FALSE(u->href().empty());
    }
  }
  url::Url fresh;
  for (const auto state : {NoScheme, Relative, RelativeSlash, SpecialRelativeOrAuthority}) {
    const auto r = fresh.parse_with_override("x", state);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), url::ParseError::RelativeUrlWithoutBase);
  }
}

}  // namespace
