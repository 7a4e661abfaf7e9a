// URL parsing with and without a base. Fields: input, base, a value for every setter.
// Oracle: every parsed URL passes validate(), its href re-parses to the same href, setting a
// component to what its getter reports changes nothing, and any setter leaves a URL that
// still validates and re-parses to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "url/parser_testing.h"
#include "url/url.h"

namespace {

struct Accessor {
  const char* name;
  std::string (*get)(const url::Url&);
  void (url::Url::*set)(std::string_view);
  // The getter reports "" both for a null and for an empty component, and the setter makes
  // "" null, so the round trip holds only where the getter gave something.
  bool round_trip_needs_value;
};

const Accessor kAccessors[] = {
    {"protocol", [](const url::Url& u) { return u.protocol(); }, &url::Url::set_protocol, false},
    {"username", [](const url::Url& u) { return std::string(u.username()); },
     &url::Url::set_username, false},
    {"password", [](const url::Url& u) { return std::string(u.password()); },
     &url::Url::set_password, false},
    {"host", [](const url::Url& u) { return u.host(); }, &url::Url::set_host, true},
    {"hostname", [](const url::Url& u) { return u.hostname(); }, &url::Url::set_hostname, true},
    {"port", [](const url::Url& u) { return u.port(); }, &url::Url::set_port, false},
    {"pathname", [](const url::Url& u) { return u.pathname(); }, &url::Url::set_pathname, false},
    {"search", [](const url::Url& u) { return u.search(); }, &url::Url::set_search, true},
    {"hash", [](const url::Url& u) { return u.hash(); }, &url::Url::set_hash, true},
};

// Valid, and its serialisation parses back to itself.
void check_stable(const url::Url& u, std::string_view context) {
  const std::string href = u.href();
  if (auto valid = u.validate(); !valid) fuzz::fail(context, valid.error() + ": " + href);
  fuzz::check(u.href_view() == href, "href_view differs from href", href);
  auto again = url::parse(href);
  if (!again) {
    fuzz::fail("href does not re-parse",
               href + " (" + std::string(url::error_name(again.error())) + ")");
  }
  fuzz::check(again->href() == href, "href re-parses to another href",
              href + " -> " + again->href());
  if (auto valid = again->validate(); !valid) fuzz::fail("re-parsed URL invalid", valid.error());
}

void check_url(const url::Url& u, std::string_view setter_value) {
  check_stable(u, "parsed URL invalid");
  const std::string href = u.href();
  for (const Accessor& a : kAccessors) {
    const std::string current = a.get(u);
    if (!a.round_trip_needs_value || !current.empty()) {
      url::Url copy = u;
      (copy.*a.set)(current);
      fuzz::check(copy.href() == href, a.name,
                  "setting the getter's value changed " + href + " to " + copy.href());
    }
    url::Url changed = u;
    (changed.*a.set)(setter_value);
    // The one change the setter steps themselves leave unstable: a scheme becoming "file"
    // keeps host and path as they were, without the file parse's own rewriting (a host
    // "localhost" made empty, a drive letter's "|" made ":"), so only validity holds.
    if (a.set == &url::Url::set_protocol && changed.scheme() == "file" && u.scheme() != "file") {
      if (auto valid = changed.validate(); !valid) fuzz::fail(a.name, valid.error());
      continue;
    }
    check_stable(changed, a.name);
  }
}

// The one-pass fast path, where it takes the input, gives what the state machine gives.
void check_fast_path(std::string_view input, const url::Url* base) {
  auto fast = url::testing::parse_with_fast_path(input, base);
  if (!fast) return;
  auto full = url::testing::parse_with_state_machine(input, base);
  fuzz::check(full.has_value(), "the fast path parsed what the state machine rejects",
              fast->href());
  fuzz::check(fast->href() == full->href(), "the fast path and the state machine differ",
              fast->href() + " / " + full->href());
  fuzz::check(fast->host_kind() == full->host_kind() &&
                  fast->has_opaque_path() == full->has_opaque_path() &&
                  fast->port_number() == full->port_number() &&
                  fast->query().has_value() == full->query().has_value() &&
                  fast->fragment().has_value() == full->fragment().has_value() &&
                  fast->host_serialized() == full->host_serialized() &&
                  fast->username() == full->username() && fast->password() == full->password() &&
                  fast->pathname() == full->pathname(),
              "the fast path and the state machine give other components", fast->href());
  if (auto valid = fast->validate(); !valid) fuzz::fail("fast path URL invalid", valid.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::fields(fuzz::as_text(data, size), 3);
  const std::string_view input = f[0];
  const std::string_view setter_value = f.size() > 2 ? f[2] : std::string_view{};

  check_fast_path(input, nullptr);
  if (auto u = url::parse(input)) check_url(*u, setter_value);
  if (f.size() < 2) return 0;
  auto base = url::parse(f[1]);
  if (!base) {
    fuzz::check(!url::parse(input, f[1]), "parsed against a base that does not parse");
    return 0;
  }
  check_url(*base, setter_value);
  check_fast_path(input, &*base);
  auto with_base = url::parse(input, &*base);
  auto with_base_text = url::parse(input, f[1]);
  fuzz::check(with_base.has_value() == with_base_text.has_value(),
              "a base URL and its text disagree");
  if (with_base) {
    fuzz::check(with_base->href() == with_base_text->href(), "a base URL and its text disagree");
    check_url(*with_base, setter_value);
  }
  return 0;
}
