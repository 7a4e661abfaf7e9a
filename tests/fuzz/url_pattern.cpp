// URL Pattern. Fields: mode, pattern, pattern base, input, input base. Mode "s" compiles the
// pattern as a constructor string, "i" as an init dictionary ("key=value" lines, as is the
// input then), "a" with the access check's rules; upper case ignores case. Oracle: test()
// and exec() agree (both fail with the same error, or exec() has a match exactly when test()
// is true), a match's inputs are what exec() was given, and matches() on a parsed URL agrees
// with test() on its href.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "url/pattern/url_pattern.h"
#include "url/url.h"

namespace {

using url::pattern::Init;
using url::pattern::UrlPattern;

Init init_from(std::string_view text) {
  Init init;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    std::string value(line.substr(eq + 1));
    if (key == "protocol")
      init.protocol = value;
    else if (key == "username")
      init.username = value;
    else if (key == "password")
      init.password = value;
    else if (key == "hostname")
      init.hostname = value;
    else if (key == "port")
      init.port = value;
    else if (key == "pathname")
      init.pathname = value;
    else if (key == "search")
      init.search = value;
    else if (key == "hash")
      init.hash = value;
    else if (key == "baseURL")
      init.base_url = value;
  }
  return init;
}

template <class TestResult, class ExecResult>
void check_agree(const TestResult& tested, const ExecResult& executed) {
  fuzz::check(tested.has_value() == executed.has_value(), "test and exec disagree on failing");
  if (!tested) {
    fuzz::check(tested.error() == executed.error(), "test and exec fail differently",
                tested.error() + " / " + executed.error());
    fuzz::check(!tested.error().empty(), "empty error");
    return;
  }
  fuzz::check(*tested == executed->has_value(), "test and exec disagree on matching");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::fields(fuzz::as_text(data, size), 5);
  if (f.size() < 4 || f[0].size() != 1) return 0;
  const char mode = f[0][0];
  const bool ignore_case = mode >= 'A' && mode <= 'Z';
  const char kind = static_cast<char>(ignore_case ? mode - 'A' + 'a' : mode);
  const std::string_view pattern_text = f[1];
  const std::optional<std::string_view> pattern_base =
      f[2].empty() ? std::nullopt : std::optional<std::string_view>(f[2]);
  const std::string_view input = f[3];
  const std::optional<std::string_view> input_base =
      f.size() > 4 && !f[4].empty() ? std::optional<std::string_view>(f[4]) : std::nullopt;

  std::expected<UrlPattern, std::string> pattern = std::unexpected(std::string("no mode"));
  if (kind == 's') {
    pattern = UrlPattern::create(pattern_text, pattern_base, {ignore_case});
  } else if (kind == 'i') {
    pattern = UrlPattern::create(init_from(pattern_text), {ignore_case});
  } else if (kind == 'a') {
    pattern = url::pattern::compile_access_pattern(pattern_text);
  } else {
    return 0;
  }
  if (!pattern) {
    fuzz::check(!pattern.error().empty(), "empty constructor error");
    return 0;
  }
  for (std::size_t c = 0; c < url::pattern::kComponentCount; ++c) {
    (void)pattern->pattern(static_cast<url::pattern::Component>(c));
  }

  if (kind == 'i') {
    const Init init = init_from(input);
    const auto tested = pattern->test(init);
    const auto executed = pattern->exec(init);
    check_agree(tested, executed);
  } else {
    const auto tested = pattern->test(input, input_base);
    const auto executed = pattern->exec(input, input_base);
    check_agree(tested, executed);
    if (executed && *executed) {
      const auto& inputs = (*executed)->inputs;
      fuzz::check(!inputs.empty() && std::get<std::string>(inputs[0]) == input,
                  "exec does not report its input");
    }
    if (!input_base) {
      if (auto parsed = url::parse(input); parsed && tested) {
        fuzz::check(pattern->matches(*parsed) == *tested, "matches and test disagree",
                    parsed->href());
      }
    }
  }
  return 0;
}
