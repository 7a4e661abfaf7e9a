// URL pattern matching as the access check does it: the three built-in patterns against
// already parsed caller URLs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "url/pattern/url_pattern.h"
#include "url/url.h"

namespace {

std::vector<url::pattern::UrlPattern> built_in_patterns() {
  const std::string site(build_config::kSiteHost);
  const std::string loopback(build_config::kLoopbackHost);
  std::vector<url::pattern::UrlPattern> out;
  for (const std::string& text :
       {"https://" + site + "/*", "https://www." + site + "/*", "http://" + loopback + ":3000/*"}) {
    out.push_back(*url::pattern::compile_access_pattern(text));
  }
  return out;
}

std::vector<url::Url> parse_all(const std::vector<std::string>& texts) {
  std::vector<url::Url> out;
  for (const auto& t : texts) out.push_back(*url::parse(t));
  return out;
}

// Caller URLs as the transport hands them over (origins with path "/") and page addresses.
std::vector<url::Url> matching_urls() {
  const std::string site(build_config::kSiteHost);
  return parse_all({"https://" + site + "/", "https://www." + site + "/",
                    "https://" + site + "/app/settings/profile?tab=security#two-factor",
                    "http://localhost:3000/", "https://" + site + "/library/items/42"});
}

std::vector<url::Url> non_matching_urls() {
  const std::string site(build_config::kSiteHost);
  return parse_all({"http://" + site + "/", "https://api." + site + "/v1/users",
                    "https://" + site + ":8443/", "https://example.org/some/page?x=1",
                    "http://localhost:3001/"});
}

// One iteration tests one URL against the three patterns the way the check does: until
// one matches. Reported per pattern test.
void run(benchmark::State& state, const std::vector<url::Url>& urls) {
  const auto patterns = built_in_patterns();
  std::size_t i = 0;
  std::int64_t tests = 0;
  for (auto _ : state) {
    const url::Url& u = urls[i++ % urls.size()];
    bool matched = false;
    for (const auto& p : patterns) {
      ++tests;
      if (p.matches(u)) {
        matched = true;
        break;
      }
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(tests);
  state.counters["ns_per_match"] = benchmark::Counter(
      static_cast<double>(tests), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuiltInPatterns_Matching(benchmark::State& state) { run(state, matching_urls()); }
void BM_BuiltInPatterns_NonMatching(benchmark::State& state) { run(state, non_matching_urls()); }

// A pattern with named and regexp groups, so every component goes through the engine.
void BM_RegexpPattern(benchmark::State& state) {
  const auto pattern =
      *url::pattern::compile_access_pattern("https://{:sub.}?example.com/:section/:id(\\d+)");
  const auto urls = parse_all(
      {"https://example.com/items/42", "https://a.example.com/x/7", "https://example.com/items/x"});
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pattern.matches(urls[i++ % urls.size()]));
  state.SetItemsProcessed(state.iterations());
}

void BM_CompileBuiltInPatterns(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(built_in_patterns());
}

}  // namespace

BENCHMARK(BM_BuiltInPatterns_Matching);
BENCHMARK(BM_BuiltInPatterns_NonMatching);
BENCHMARK(BM_RegexpPattern);
BENCHMARK(BM_CompileBuiltInPatterns);
