// The shell's part of one event delivery: looking the listeners up and writing the emit
// script, for one web view with a growing number of listeners of the event (and as many of
// other events), and a window event nobody listens to. Script evaluation itself is the
// engine's and is left out.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/channel.h"
#include "bridge/events.h"

namespace {

class DiscardingHostPort final : public bridge::HostPort {
 public:
  void post_gui(bridge::Task) override {}
  void spawn(bridge::Task) override {}
  bool on_gui_thread() const override { return false; }
  std::expected<void, std::string> evaluate_script(std::string_view, std::string script) override {
    benchmark::DoNotOptimize(script.data());
    return {};
  }
};

void BM_Emit(benchmark::State& state) {
  DiscardingHostPort host;
  bridge::Events events(host);
  for (int i = 0; i < state.range(0); ++i) {
    (void)events.listen("main", "bench", bridge::EventTarget::any(), 1);
    (void)events.listen("main", "other" + std::to_string(i), bridge::EventTarget::any(), 1);
  }
  const std::string payload = R"({"x":1,"y":2})";
  for (auto _ : state) {
    auto emitted = events.emit_text("bench", bridge::Route::all(), payload);
    benchmark::DoNotOptimize(emitted);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Emit)->Arg(1)->Arg(10)->Arg(100);

void BM_WindowEventFiltered(benchmark::State& state) {
  DiscardingHostPort host;
  bridge::Events events(host);
  for (int i = 0; i < state.range(0); ++i) {
    (void)events.listen(
        "main", "shell://resize",
        i % 2 ? bridge::EventTarget::webview("main") : bridge::EventTarget::window("main"), 1);
  }
  for (auto _ : state) {
    events.emit("shell://resize", bridge::Route::window("main"),
                nlohmann::json{{"width", 1280}, {"height", 800}});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowEventFiltered)->Arg(1)->Arg(10);

// A move nobody listens to, as the window reports them while it is dragged.
void BM_UnheardWindowEvent(benchmark::State& state) {
  DiscardingHostPort host;
  bridge::Events events(host);
  (void)events.listen("main", "shell://resize", bridge::EventTarget::any(), 1);
  for (auto _ : state) {
    events.emit("shell://move", bridge::Route::window("main"), nlohmann::json{{"x", 1}, {"y", 2}});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnheardWindowEvent);

}  // namespace

BENCHMARK_MAIN();
