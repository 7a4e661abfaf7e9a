/*
 * Builds compiled URL patterns and matches URLs against them. create() normalises an init
 * dictionary, fills the gaps with "*" and compiles the eight components in Component order, which
 * the rest of the code relies on when it indexes them. The string and dictionary forms of test()
 * and exec() first reduce their input to eight component strings and then run the components one
 * by one until one does not match. matches() takes a parsed URL and skips that copying step.
 * compile_access_pattern() loosens some parts of a parsed constructor string and then goes through
 * the same create().
 */
#include "url/pattern/url_pattern.h"

#include <charconv>

#include "url/pattern/canonicalization.h"
#include "url/pattern/code_points.h"
#include "url/pattern/component.h"
#include "url/pattern/constructor_string_parser.h"
#include "url/pattern/url_pattern_init.h"

namespace url::pattern {
namespace {

// "hostname pattern is an IPv6 address"
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // A lone "[" is too short to count, and the check also keeps input[1] in range. Besides "[", the
  // openings "{[" and "\[" count, as the bracket may stand in a group or be escaped.
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// Lets code loop over the components by number. It returns a reference, so callers can also write
// through it; base_url is not a component and cannot be reached this way.
std::optional<std::string>& member(Init& init, Component component) {
  switch (component) {
    case Component::Protocol:
      return init.protocol;
    case Component::Username:
      return init.username;
    case Component::Password:
      return init.password;
    case Component::Hostname:
      return init.hostname;
    case Component::Port:
      return init.port;
    case Component::Pathname:
      return init.pathname;
    case Component::Search:
      return init.search;
    case Component::Hash:
      return init.hash;
  }
  return init.hash;
}

Init to_scalar_value_strings(const Init& init) {
  Init out;
  auto convert = [](const std::optional<std::string>& v) -> std::optional<std::string> {
    // An absent member must stay absent and not turn into "", because later steps fill absent
    // members from the base URL or with "*" but keep an empty string as given.
    if (!v) return std::nullopt;
    return to_scalar_value_string(*v);
  };
  out.protocol = convert(init.protocol);
  out.username = convert(init.username);
  out.password = convert(init.password);
  out.hostname = convert(init.hostname);
  out.port = convert(init.port);
  out.pathname = convert(init.pathname);
  out.search = convert(init.search);
  out.hash = convert(init.hash);
  out.base_url = convert(init.base_url);
  return out;
}

// The eight component texts of a URL, as matching reads them. Views into `url` or
// `port_buffer`; the path is copied because the URL hands it out by value.
struct UrlComponents {
  std::array<std::string_view, kComponentCount> values;
  std::string pathname;
  // A port number has at most five digits, so to_chars cannot run out of room.
  char port_buffer[8];

  // The path is copied before the body runs, because values then takes a view of that member. A
  // copy of this object would still view the original's pathname and port_buffer, so use it in
  // place.
  explicit UrlComponents(const url::Url& url) : pathname(url.pathname()) {
    std::string_view port;
    if (const auto number = url.port_number()) {
      const auto [end, ec] = std::to_chars(port_buffer, port_buffer + sizeof port_buffer, *number);
      port = std::string_view(port_buffer, static_cast<std::size_t>(end - port_buffer));
    }
    // The order must be that of Component, since readers index by it. An absent host, port, query
    // or fragment becomes the empty string and looks the same as an empty one.
    values = {url.scheme(),
              url.username(),
              url.password(),
              url.host_serialized().value_or(std::string_view()),
              port,
              pathname,
              url.query().value_or(std::string_view()),
              url.fragment().value_or(std::string_view())};
  }
};

}  // namespace

// Holds the compiled components. A finished pattern has all eight; operator[] does no range check,
// so create() may read a component only after it has been pushed.
struct UrlPattern::Impl {
  std::vector<PatternComponent> components;  // in Component order
  const PatternComponent& operator[](Component c) const {
    return components[static_cast<std::size_t>(c)];
  }

  std::expected<bool, std::string> test_all(
      const std::array<std::string_view, kComponentCount>& values) const noexcept {
    // Stops at the first component that fails to match or gives an error. An error in a later
    // component is thus not reported once an earlier one has failed to match.
    for (std::size_t i = 0; i < kComponentCount; ++i) {
      auto r = component_test(components[i], values[i]);
      if (!r) return std::unexpected(std::move(r.error()));
      if (!*r) return false;
    }
    return true;
  }

  std::expected<std::optional<MatchResult>, std::string> exec_all(
      const std::array<std::string_view, kComponentCount>& values) const {
    MatchResult result;
    for (std::size_t i = 0; i < kComponentCount; ++i) {
      auto r = component_exec(components[i], values[i]);
      if (!r) return std::unexpected(std::move(r.error()));
      // The outer value is a success and the inner one is empty, which tells "no match" from an
      // error. Results gathered so far are dropped.
      if (!*r) return std::optional<MatchResult>{};
      result.components[i] = std::move(**r);
    }
    return std::optional<MatchResult>(std::move(result));
  }
};

namespace {

// Matching input: the component texts, or nullopt when the input cannot match at all
// (a URL that does not parse, an init dictionary that does not canonicalise).
struct MatchInput {
  std::array<std::string, kComponentCount> values;
  // The views point into this object's strings, so it has to outlive their use; the callers keep
  // it in a local variable for the whole match.
  std::array<std::string_view, kComponentCount> views() const {
    std::array<std::string_view, kComponentCount> out;
    for (std::size_t i = 0; i < kComponentCount; ++i) out[i] = values[i];
    return out;
  }
};

std::optional<MatchInput> match_input_from_url(std::string_view input,
                                               std::optional<std::string_view> base_url_string) {
  std::optional<url::Url> base_url;
  // The base is parsed even when the input is an absolute URL, so a bad base means no match in
  // either case.
  if (base_url_string) {
    auto parsed = url::parse(to_scalar_value_string(*base_url_string));
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
  }
  auto url = url::parse(to_scalar_value_string(input), base_url ? &*base_url : nullptr);
  if (!url) return std::nullopt;
  UrlComponents components(*url);
  MatchInput out;
  // The views in components refer to locals of this function, so the text is copied into owned
  // strings before returning.
  for (std::size_t i = 0; i < kComponentCount; ++i) out.values[i] = components.values[i];
  return out;
}

std::optional<MatchInput> match_input_from_init(const Init& input) {
  Init start;
  // Every component starts as "" so that one given neither by the dictionary nor by its base URL
  // is matched as empty. For a dictionary with only the pathname "/a", the hostname to match is
  // "".
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    member(start, static_cast<Component>(i)) = std::string();
  }
  auto apply_result =
      process_url_pattern_init(to_scalar_value_strings(input), InitType::Url, start);
  if (!apply_result) return std::nullopt;
  MatchInput out;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    out.values[i] = member(*apply_result, static_cast<Component>(i)).value_or("");
  }
  return out;
}

}  // namespace

UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from pattern has a null impl_, so it may only be destroyed or assigned to.
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
UrlPattern::~UrlPattern() = default;

std::expected<UrlPattern, std::string> UrlPattern::create(std::string_view input,
                                                          std::optional<std::string_view> base_url,
                                                          Options options) {
  const std::string text = to_scalar_value_string(input);
  auto init = parse_constructor_string(text);
  if (!init) return std::unexpected(init.error());
  if (!base_url && !init->protocol) {
    return std::unexpected("Invalid pattern " + quote_for_message(text) +
                           ": a relative pattern needs a base URL");
  }
  // The base is only recorded here; the other create() parses it and works out which components
  // are inherited.
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

std::expected<UrlPattern, std::string> UrlPattern::create(const Init& input, Options options) {
  // The start values are empty, so components that neither the caller nor the base URL supplies
  // come back as nullopt and can be told apart from "".
  auto processed =
      process_url_pattern_init(to_scalar_value_strings(input), InitType::Pattern, Init{});
  if (!processed) return std::unexpected(processed.error());
  Init& processed_init = *processed;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    auto& slot = member(processed_init, static_cast<Component>(i));
    // After this loop each component has a value, which the dereferences below depend on. An empty
    // string is not replaced.
    if (!slot) slot = "*";
  }
  // A parsed URL reports no port when it is the scheme's default, so a pattern that names it would
  // never match. Protocol "https" with port "443" therefore gets the port "". The texts are
  // compared literally, so a port pattern such as "443*" is left alone.
  if (const auto port = url::default_port(*processed_init.protocol);
      port && is_special_scheme(*processed_init.protocol) &&
      *processed_init.port == std::to_string(*port)) {
    processed_init.port = std::string();
  }

  auto impl = std::make_unique<Impl>();
  impl->components.reserve(kComponentCount);
  // Components are compiled, and stored, in Component order.
  auto compile = [&](Component c, EncodingCallback callback,
                     const PatternOptions& pattern_options) -> std::expected<void, std::string> {
    // Dereferences the member without a check, which the "*" loop above makes valid.
    auto component = compile_component(*member(processed_init, c), callback, pattern_options);
    if (!component) return std::unexpected(component.error());
    impl->components.push_back(std::move(*component));
    return {};
  };
  // The ignore_case option reaches only pathname, search and hash; the five components before them
  // are compiled with fixed options.
  PatternOptions pathname_options = kPathnameOptions;
  pathname_options.ignore_case = options.ignore_case;
  PatternOptions other_options = kDefaultOptions;
  other_options.ignore_case = options.ignore_case;
  // The choice is made from the pattern text, before compiling. The casts give both branches the
  // one type that the conditional operator needs.
  const EncodingCallback hostname_callback =
      hostname_pattern_is_an_ipv6_address(*processed_init.hostname)
          ? static_cast<EncodingCallback>(canonicalize_ipv6_hostname)
          : static_cast<EncodingCallback>(canonicalize_hostname);

  std::expected<void, std::string> r;
  // The chain stops at the first failure and leaves its error in r. Since compile() appends, the
  // order of the calls decides each component's index and must follow Component.
  if (!(r = compile(Component::Protocol, canonicalize_protocol, kDefaultOptions)) ||
      !(r = compile(Component::Username, canonicalize_username, kDefaultOptions)) ||
      !(r = compile(Component::Password, canonicalize_password, kDefaultOptions)) ||
      !(r = compile(Component::Hostname, hostname_callback, kHostnameOptions)) ||
      !(r = compile(Component::Port, canonicalize_port, kDefaultOptions))) {
    return std::unexpected(r.error());
  }
  // Only hierarchical (special-scheme) paths are split into "/" segments.
  const bool special = protocol_component_matches_special_scheme((*impl)[Component::Protocol]);
  if (!(r = special ? compile(Component::Pathname, canonicalize_pathname, pathname_options)
                    : compile(Component::Pathname, canonicalize_opaque_pathname, other_options)) ||
      !(r = compile(Component::Search, canonicalize_search, other_options)) ||
      !(r = compile(Component::Hash, canonicalize_hash, other_options))) {
    return std::unexpected(r.error());
  }
  return UrlPattern(std::move(impl));
}

// The view refers to the compiled component and must not be used after the pattern is destroyed or
// assigned over.
std::string_view UrlPattern::pattern(Component component) const noexcept {
  return (*impl_)[component].pattern_string;
}

bool UrlPattern::has_regexp_groups() const noexcept {
  for (const auto& component : impl_->components) {
    if (component.has_regexp_groups) return true;
  }
  return false;
}

std::expected<bool, std::string> UrlPattern::test(std::string_view input,
                                                  std::optional<std::string_view> base_url) const {
  const auto match_input = match_input_from_url(input, base_url);
  // Input that cannot be turned into components is reported as false, not as an error.
  if (!match_input) return false;
  return impl_->test_all(match_input->views());
}

std::expected<bool, std::string> UrlPattern::test(const Init& input) const {
  const auto match_input = match_input_from_init(input);
  if (!match_input) return false;
  return impl_->test_all(match_input->views());
}

std::expected<std::optional<MatchResult>, std::string> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url) const {
  const auto match_input = match_input_from_url(input, base_url);
  if (!match_input) return std::optional<MatchResult>{};
  auto result = impl_->exec_all(match_input->views());
  // Inputs are recorded only for a match, and as the caller passed them, before the conversion to
  // scalar values. With a base URL there are two entries, the URL first.
  if (result && *result) {
    (*result)->inputs.emplace_back(std::string(input));
    if (base_url) (*result)->inputs.emplace_back(std::string(*base_url));
  }
  return result;
}

std::expected<std::optional<MatchResult>, std::string> UrlPattern::exec(const Init& input) const {
  const auto match_input = match_input_from_init(input);
  if (!match_input) return std::optional<MatchResult>{};
  auto result = impl_->exec_all(match_input->views());
  // Stores a copy of the caller's dictionary, not the canonicalised values that were matched.
  if (result && *result) (*result)->inputs.emplace_back(input);
  return result;
}

bool UrlPattern::matches(const url::Url& url) const noexcept {
  try {
    // Every component must match, so the order is free: the ones that tell origins apart
    // come first, and the path last.
    auto test = [&](Component c, std::string_view value) {
      const auto r = component_test((*impl_)[c], value);
      // An error from the component counts as false here, where test() would pass it on.
      return r && *r;
    };
    if (!test(Component::Protocol, url.scheme())) return false;
    // An absent host is matched as "", just as in UrlComponents. The two have to agree, or
    // matches() and test() would give different answers for the same URL.
    if (!test(Component::Hostname, url.host_serialized().value_or(std::string_view()))) {
      return false;
    }
    // Declared at this level because port is a view into it that is read further down.
    char port_buffer[8];
    std::string_view port;
    if (const auto number = url.port_number()) {
      const auto [end, ec] = std::to_chars(port_buffer, port_buffer + sizeof port_buffer, *number);
      port = std::string_view(port_buffer, static_cast<std::size_t>(end - port_buffer));
    }
    return test(Component::Port, port) && test(Component::Username, url.username()) &&
           test(Component::Password, url.password()) &&
           test(Component::Search, url.query().value_or(std::string_view())) &&
           test(Component::Hash, url.fragment().value_or(std::string_view())) &&
           test(Component::Pathname, url.path_view());
  } catch (...) {
    // Only allocation can throw here; a match that cannot be carried out is no match.
    return false;
  }
}

std::expected<UrlPattern, std::string> compile_access_pattern(std::string_view text) {
  const std::string input = to_scalar_value_string(text);
  auto init = parse_constructor_string(input);
  if (!init) return std::unexpected(init.error());
  // No base URL is ever passed on from here, so the scheme has to come from the text itself.
  if (!init->protocol) {
    return std::unexpected("Invalid pattern " + quote_for_message(input) + ": it names no scheme");
  }
  // The constructor-string parser already gave a host without a port the empty port.
  if (!init->search || init->search->empty()) init->search = "*";
  // An empty value has to be replaced here, because create() puts "*" only in absent members and
  // would keep the "".
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  // Username and password are left as parsed; create() turns them into "*" when absent.
  return UrlPattern::create(*init, Options{.ignore_case = false});
}

}  // namespace url::pattern
