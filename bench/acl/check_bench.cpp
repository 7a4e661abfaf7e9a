// The access check runs on the GUI thread for every page command: one admitted call from the
// site and one refusal, each with the caller already classified (the transport does that).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "acl/access_check.h"
#include "build_config.h"

// Counts heap allocations so that each benchmark reports how many one check makes.
namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// g++ 12 takes the replaced global delete for a mismatched free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Reports allocations per iteration as the "allocs" counter.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state)
      : state_(state), start_(g_allocations.load(std::memory_order_relaxed)) {}
  ~AllocationCounter() {
    const auto made = g_allocations.load(std::memory_order_relaxed) - start_;
    state_.counters["allocs"] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::size_t start_;
};

const acl::Authority& authority() {
  static const acl::Authority instance = [] {
    auto table = acl::build_site_access_table();
    if (!table) {
      std::fprintf(stderr, "access table: %s\n", table.error().c_str());
      std::abort();
    }
    return acl::Authority(std::move(*table));
  }();
  return instance;
}

acl::CallerOrigin caller(const std::string& text) {
  auto url = url::parse(text);
  if (!url) std::abort();
  return acl::classify_caller(*url);
}

void BM_CheckAdmitted(benchmark::State& state) {
  const auto site = caller(std::string("https://") + build_config::kSiteHost);
  AllocationCounter counter(state);
  for (auto _ : state) {
    auto result =
        authority().check("plugin:window|inner_size", "main", std::string_view("main"), site);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckAdmitted);

// The same, with the window label read by a callable under the access-table lock, as the
// bridge does it (the label fits the small-string buffer, so no allocation).
void BM_CheckAdmittedLabelReader(benchmark::State& state) {
  const auto site = caller(std::string("https://www.") + build_config::kSiteHost + "/app");
  const std::string label = "main";
  AllocationCounter counter(state);
  for (auto _ : state) {
    auto result = authority().check(
        "plugin:window|inner_size", "main", [&] { return std::string(label); }, site);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckAdmittedLabelReader);

void BM_CheckAdmittedLocal(benchmark::State& state) {
  const auto local = caller("shell://localhost");
  AllocationCounter counter(state);
  for (auto _ : state) {
    auto result = authority().check("plugin:menu|set_as_windows_menu_for_nsapp", "main",
                                    std::string_view("main"), local);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckAdmittedLocal);

void BM_CheckRefused(benchmark::State& state) {
  const auto site = caller(std::string("https://") + build_config::kSiteHost);
  AllocationCounter counter(state);
  for (auto _ : state) {
    auto result =
        authority().check("plugin:window|set_title", "main", std::string_view("main"), site);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckRefused);

// A granted identifier from an untrusted origin: every remote pattern is tried and fails.
void BM_CheckRefusedOrigin(benchmark::State& state) {
  const auto other = caller("https://attacker.test");
  AllocationCounter counter(state);
  for (auto _ : state) {
    auto result =
        authority().check("plugin:window|inner_size", "main", std::string_view("main"), other);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckRefusedOrigin);

}  // namespace

BENCHMARK_MAIN();
