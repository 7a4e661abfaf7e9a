// URL parsing throughput on realistic inputs. Items processed are URLs, so the report's
// items_per_second inverts to the time per URL.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace {

const std::vector<std::string> kAsciiHttps = {
    "https://zoduviredez.com/",
    "https://www.zoduviredez.com/account/settings",
    "https://zoduviredez.com/search?q=desktop+app&page=2",
    "https://cdn.zoduviredez.com/assets/app.3f9a1c.js",
    "https://zoduviredez.com/docs/guide/getting-started#install",
    "https://api.example.org/v1/users/42/items?sort=desc&limit=50",
    "https://example.com/a/b/../c/./d.html",
    "https://Example.COM/Path/To/Page?Query=Value#Frag",
};

const std::vector<std::string> kMixed = {
    "https://zoduviredez.com/",
    "https://zoduviredez.com/search?q=desktop+app&page=2#results",
    "http://localhost:3000/index.html",
    "https://zoduviredez.com:8443/admin",
    "http://192.168.1.20:8080/status",
    "http://[2001:db8::1]/",
    "https://m\xC3\xBCnchen.example/stra\xC3\x9F"
    "e?x=1",
    "https://xn--mnchen-3ya.example/",
    "https://user:pass@example.com/private",
    "data:text/plain,hello",
    "file:///home/user/file.txt",
    "https://example.com/path with spaces/\xE2\x82\xAC",
};

void run(benchmark::State& state, const std::vector<std::string>& inputs) {
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto result = url::parse(input);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

void BM_ParseAsciiHttps(benchmark::State& state) { run(state, kAsciiHttps); }
BENCHMARK(BM_ParseAsciiHttps);

// The navigation policy's everyday input: a link on the site itself.
void BM_ParseSiteLink(benchmark::State& state) {
  run(state, {"https://zoduviredez.com/account/settings"});
}
BENCHMARK(BM_ParseSiteLink);

void BM_ParseMixed(benchmark::State& state) { run(state, kMixed); }
BENCHMARK(BM_ParseMixed);

void BM_ParseIdnHost(benchmark::State& state) {
  run(state, {"https://m\xC3\xBCnchen.example/", "https://\xE4\xBE\x8B\xE5\xAD\x90.jp/"});
}
BENCHMARK(BM_ParseIdnHost);

void BM_ParseRelative(benchmark::State& state) {
  const auto base = url::parse("https://zoduviredez.com/docs/guide/index.html?x#y");
  const std::vector<std::string> inputs = {
      "../api/", "page.html", "?q=1", "#top", "//cdn.zoduviredez.com/x.js", "/root"};
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto result = url::parse(input, &*base);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_ParseRelative);

void BM_Href(benchmark::State& state) {
  const auto u = url::parse("https://www.zoduviredez.com/account/settings?tab=1#top");
  for (auto _ : state) {
    auto href = u->href();
    benchmark::DoNotOptimize(href);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Href);

}  // namespace
