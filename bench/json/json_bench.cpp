// Request bodies parsed and replies written, per byte: nlohmann's parser and dump() (what the
// bridge used before) against the bridge's parse_json, the parsed document requests keep
// (BM_ParseDocument; with callgrind, point --toggle-collect at document_parse and
// nlohmann_parse) and the writer; and the peak memory of 64 MiB arguments. Each row reports
// ns_per_byte and, where the kernel lets a process count its own instructions, instr_per_byte.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "bridge/reply_sink.h"
#include "bridge/scheme_transport.h"
#include "commands/path_ops.h"
#include "json/body_buffer.h"
#include "json/json_document.h"
#include "json/json_nesting.h"
#include "json/json_parse.h"
#include "json/json_write.h"

namespace {

using Json = nlohmann::json;

// User-space instructions retired by this thread, or -1 where counting is not allowed.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  void start() {
    if (fd_ < 0) return;
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  long long stop() {
    if (fd_ < 0) return -1;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long count = 0;
    if (read(fd_, &count, sizeof count) != sizeof count) return -1;
    return count;
  }

 private:
  int fd_ = -1;
};

// Runs body once per iteration over `bytes` bytes and reports the per-byte figures.
template <class Body>
void per_byte(benchmark::State& state, std::size_t bytes, Body body) {
  InstructionCounter counter;
  counter.start();
  for (auto _ : state) body();
  const long long instructions = counter.stop();
  const auto total = static_cast<double>(state.iterations()) * static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["body_bytes"] = static_cast<double>(bytes);
  state.counters["ns_per_byte"] =
      benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (instructions >= 0)
    state.counters["instr_per_byte"] = static_cast<double>(instructions) / total;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A body as the transport leaves it: room for the parser's padding after the text.
std::vector<std::uint8_t> padded_body(const std::string& text) {
  std::vector<std::uint8_t> body;
  body.reserve(text.size() + json_engine::kJsonPadding);
  body.assign(text.begin(), text.end());
  return body;
}

std::string small_body() { return "{}"; }

std::string string_body() { return R"({"path":")" + std::string(kMiB, 'a') + R"("})"; }

// Objects, arrays, numbers and short strings, some with escapes, to about 1 MiB.
std::string nested_body() {
  std::string text = R"({"paths":[)";
  for (int i = 0; text.size() < kMiB; ++i) {
    if (i) text += ',';
    text += R"({"name":"dir)" + std::to_string(i) + R"(/file.txt","size":)" +
            std::to_string(i * 4099) + R"(,"ratio":)" + std::to_string(i) +
            R"(.25,"tags":["a","b\n"],"on":true})";
  }
  text += "]}";
  return text;
}

enum class Input { small, string, nested };

std::string input(Input which) {
  switch (which) {
    case Input::small:
      return small_body();
    case Input::string:
      return string_body();
    case Input::nested:
      return nested_body();
  }
  return {};
}

// The old paths, kept out of line so that a profiler sees them as one function each.
// Before: the nesting check's scan, then nlohmann's parse.
[[gnu::noinline]] Json nlohmann_parse(const std::vector<std::uint8_t>& body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (json_engine::json_nesting_error(text)) return Json();
  return Json::parse(body.begin(), body.end());
}

[[gnu::noinline]] Json nlohmann_parse_text(std::string_view text) {
  if (json_engine::json_nesting_error(text)) return Json();
  return Json::parse(text);
}

// The old string reply: the text copied into a JSON value, then dumped.
[[gnu::noinline]] std::string nlohmann_escape(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::vector<std::uint8_t> body = padded_body(input(static_cast<Input>(state.range(0))));
  per_byte(state, body.size(), [&] {
    Json value = nlohmann_parse(body);
    benchmark::DoNotOptimize(value);
  });
}

void BM_ParseFast(benchmark::State& state) {
  const std::string text = input(static_cast<Input>(state.range(0)));
  per_byte(state, text.size(), [&] {
    auto value = json_engine::parse_json(text);
    benchmark::DoNotOptimize(value);
  });
}

// The parsed form requests keep: the body parsed where it lies into a document and released,
// as a scheme request does. Each pass first copies the text into a fresh buffer (the
// transport's read), which the per-byte figures include; document_parse alone is the parse.
// The buffer is filled by the caller, outside the function a profiler is pointed at.
[[gnu::noinline]] bool document_parse(json_engine::BodyBuffer body) {
  auto doc = json_engine::JsonDocument::parse(std::move(body));
  return doc.has_value();
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string text = input(static_cast<Input>(state.range(0)));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  per_byte(state, text.size(), [&] {
    bool parsed = document_parse(json_engine::BodyBuffer(bytes));
    benchmark::DoNotOptimize(parsed);
  });
}

// A 1 MiB string reply: plain path text, and one with a character to escape every 64 bytes.
std::string reply_string(bool escapes) {
  std::string text;
  text.reserve(kMiB);
  while (text.size() < kMiB) {
    text += "/home/user/some/dir/file-name.txt/";
    if (escapes) text += "\"quoted\"\n";
  }
  text.resize(kMiB);
  return text;
}

void BM_EscapeNlohmann(benchmark::State& state) {
  const std::string text = reply_string(state.range(0) != 0);
  per_byte(state, text.size(), [&] {
    std::string out = nlohmann_escape(text);
    benchmark::DoNotOptimize(out);
  });
}

void BM_EscapeFast(benchmark::State& state) {
  const std::string text = reply_string(state.range(0) != 0);
  per_byte(state, text.size(), [&] {
    auto out = json_engine::json_string_text(text, json_engine::InvalidUtf8::replace);
    benchmark::DoNotOptimize(out);
  });
}

void BM_DumpNestedNlohmann(benchmark::State& state) {
  const std::string text = nested_body();
  const Json value = Json::parse(text);
  per_byte(state, text.size(), [&] {
    std::string out = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    benchmark::DoNotOptimize(out);
  });
}

void BM_DumpNestedFast(benchmark::State& state) {
  const std::string text = nested_body();
  const Json value = Json::parse(text);
  per_byte(state, text.size(), [&] {
    std::string out = json_engine::to_json_text(value);
    benchmark::DoNotOptimize(out);
  });
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Lets VmHWM start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bridge::Headers json_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", "key"},
          {"Origin", "http://localhost:3000"},
          {"Shell-Callback", "1"},
          {"Shell-Error", "2"}};
}

// A body of `size` bytes: head, 'a' up to the tail, tail; read into a buffer with the parser's
// room after it, as the transport reads a body.
json_engine::BodyBuffer big_body(std::string_view head, std::string_view tail, std::size_t size) {
  json_engine::BodyBuffer body;
  body.reserve(size + json_engine::BodyBuffer::kSlack);
  auto room = body.spare();
  std::memcpy(room.data(), head.data(), head.size());
  std::memset(room.data() + head.size(), 'a', size - head.size() - tail.size());
  std::memcpy(room.data() + size - tail.size(), tail.data(), tail.size());
  body.commit(size);
  return body;
}

// A 64 MiB string argument to is_absolute as the UI process handles it: the body read into a
// buffer (with the parser's room after it, as the transport reads it), the request parsed, the
// argument decoded. Reports the peak resident growth from before the body was read, in bodies.
// Old: nlohmann's parse of the body and a copy of the argument, as before.
void BM_Body64MiB(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  constexpr std::size_t kSize = 64 * kMiB;
  double growth = 0;
  for (auto _ : state) {
    const long before = status_kib("VmRSS");
    reset_peak();
    {
      json_engine::BodyBuffer body = big_body(R"({"path":")", R"("})", kSize);
      bool absolute = false;
      if (fast) {
        auto request = bridge::parse_scheme_request("/plugin:path|is_absolute", json_headers(),
                                                    std::move(body));
        if (!request) state.SkipWithError(request.error().c_str());
        auto path = bridge::Args(*request, "is_absolute").required<std::string_view>("path");
        absolute = path && path->starts_with('/');
      } else {
        bridge::Request request;
        request.body = nlohmann_parse_text(body.text());
        body = json_engine::BodyBuffer();
        auto path = bridge::Args(request, "is_absolute").required<std::string>("path");
        absolute = path && path->starts_with('/');
      }
      benchmark::DoNotOptimize(absolute);
    }
    growth = static_cast<double>(status_kib("VmHWM") - before) * 1024.0 / kSize;
  }
  state.counters["peak_growth_in_bodies"] = growth;
}

// path|join of one 64 MiB piece as the path group runs it (the pieces decoded as views, joined,
// written as the reply's JSON text): the peak resident growth, in bodies, is the body and the
// two copies the reply needs (the joined text and the reply text).
void BM_Join64MiB(benchmark::State& state) {
  constexpr std::size_t kSize = 64 * kMiB;
  double growth = 0;
  for (auto _ : state) {
    const long before = status_kib("VmRSS");
    reset_peak();
    {
      json_engine::BodyBuffer body = big_body(R"({"paths":["/)", R"("]})", kSize);
      auto request =
          bridge::parse_scheme_request("/plugin:path|join", json_headers(), std::move(body));
      if (!request) state.SkipWithError(request.error().c_str());
      auto paths = bridge::Args(*request, "join").required<std::vector<std::string_view>>("paths");
      if (!paths) state.SkipWithError(paths.error().c_str());
      const std::string joined = commands::path_ops::join(*paths);
      auto reply = json_engine::json_string_text(joined, json_engine::InvalidUtf8::fail);
      benchmark::DoNotOptimize(reply);
    }
    growth = static_cast<double>(status_kib("VmHWM") - before) * 1024.0 / kSize;
  }
  state.counters["peak_growth_in_bodies"] = growth;
}

void inputs(benchmark::internal::Benchmark* b) {
  b->ArgName("small0_string1_nested2")->Arg(0)->Arg(1)->Arg(2);
}

}  // namespace

BENCHMARK(BM_ParseNlohmann)->Apply(inputs);
BENCHMARK(BM_ParseFast)->Apply(inputs);
BENCHMARK(BM_ParseDocument)->Apply(inputs);
BENCHMARK(BM_EscapeNlohmann)->ArgName("escapes")->Arg(0)->Arg(1);
BENCHMARK(BM_EscapeFast)->ArgName("escapes")->Arg(0)->Arg(1);
BENCHMARK(BM_DumpNestedNlohmann);
BENCHMARK(BM_DumpNestedFast);
BENCHMARK(BM_Body64MiB)->ArgName("fast")->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK(BM_Join64MiB)->Iterations(1);

BENCHMARK_MAIN();
