// The "ipc" scheme's request parser. Input: the request path on the first line, then header
// lines "Name: value" up to an empty line, then the body. Oracle: on success the identifier
// is the decoded path, the callback ids are the headers' numbers, the body is the JSON the
// bytes hold exactly when the content type is application/json (raw bytes otherwise), every
// header can be read back; a failure is a non-empty text. The headers go in both as a map and
// through a lookup function the way the engine's header object is read, and the body is
// filled in chunks the way the transport reads it: both forms give the same result. Then the
// reply forms are made from the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/scheme_transport.h"
#include "fuzz_support.h"
#include "json/numeric.h"
#include "url/utf8.h"

namespace {

std::string_view next_line(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The engine form of the headers: a lookup by NUL-terminated name over a map the fuzz input
// filled, with a release count to show the source lets go exactly once.
struct EngineHeaders {
  bridge::Headers headers;
  int releases = 0;
};

class EngineHeaderPortStub final : public bridge::HeaderPort {
 public:
  const char* lookup(void* object, const char* name) const noexcept override {
    const auto& h = static_cast<EngineHeaders*>(object)->headers;
    auto it = h.find(std::string_view(name));
    return it == h.end() ? nullptr : it->second.c_str();
  }
  void release(void* object) const noexcept override {
    ++static_cast<EngineHeaders*>(object)->releases;
  }
};

const EngineHeaderPortStub kEngineHeaders;

bridge::HeaderSource engine_form(EngineHeaders& engine) {
  return bridge::HeaderSource(&engine, kEngineHeaders);
}

// The body as the transport reads it: room reserved ahead, bytes committed in chunks whose
// sizes come from the input, slack kept after them.
json_engine::BodyBuffer chunked_body(const bridge::Bytes& bytes, std::uint8_t seed) {
  json_engine::BodyBuffer body;
  body.reserve(16 + seed);
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (body.capacity() - body.size() < json_engine::BodyBuffer::kSlack + 1) {
      body.reserve(body.capacity() * 2);
    }
    const std::size_t room = body.capacity() - body.size() - json_engine::BodyBuffer::kSlack;
    const std::size_t n = std::min({room, bytes.size() - at, std::size_t{1} + seed % 97});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, body.spare().begin());
    body.commit(n);
    at += n;
  }
  fuzz::check(body == std::span<const std::uint8_t>(bytes), "the chunked body lost bytes");
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  const std::string path(next_line(rest));
  bridge::Headers headers;
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // HTTP header lines hold no NUL, and the engine hands values over as C strings.
    if (colon == std::string_view::npos || line.find('\0') != std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    // A repeated header keeps the first value, as a map built from the engine's would.
    headers.emplace(std::string(line.substr(0, colon)), std::string(value));
  }
  const bridge::Bytes body(rest.begin(), rest.end());
  const bridge::Headers sent = headers;

  {
    std::string_view p = path;
    if (p.starts_with('/')) p.remove_prefix(1);
    fuzz::check(url::detail::is_valid_utf8(bridge::percent_decode_lossy(p)),
                "a decoded identifier that is not UTF-8");
  }
  if (auto type = sent.find("Content-Type"); type != sent.end()) {
    if (auto essence = bridge::media_type_essence(type->second)) {
      const std::size_t slash = essence->find('/');
      fuzz::check(slash != std::string::npos &&
                      json_engine::is_http_token(std::string_view(*essence).substr(0, slash)) &&
                      json_engine::is_http_token(std::string_view(*essence).substr(slash + 1)),
                  "an essence that is not type/subtype", *essence);
      for (char c : *essence) fuzz::check(c < 'A' || c > 'Z', "an essence not in lower case");
    }
  }

  EngineHeaders engine{sent};
  auto request = bridge::parse_scheme_request(path, engine_form(engine),
                                              chunked_body(body, size > 0 ? data[size - 1] : 0));
  auto from_map = bridge::parse_scheme_request(path, bridge::Headers(sent), body);
  fuzz::check(request.has_value() == from_map.has_value(), "the header forms disagree");
  if (!request) {
    fuzz::check(engine.releases == 1, "the engine's headers were not let go once");
    fuzz::check(request.error() == from_map.error(), "the header forms fail differently",
                request.error() + " / " + from_map.error());
    fuzz::check(!request.error().empty(), "empty error text");
    auto response = bridge::scheme_text_response(400, request.error());
    fuzz::check(response.body_size() == request.error().size(), "error body size");
    return 0;
  }
  fuzz::check(engine.releases == 0, "the engine's headers were let go while still in use");
  for (const auto& [name, value] : sent) {
    const bridge::HeaderValue got = request->header(name);
    fuzz::check(got && *got == value, "a header reads back otherwise", name);
    const bridge::HeaderValue mapped = from_map->header(name);
    fuzz::check(mapped && *mapped == value, "a map header reads back otherwise", name);
  }
  {
    const auto json = request->json_body(), mapped_json = from_map->json_body();
    const auto raw = request->raw_body(), mapped_raw = from_map->raw_body();
    const bool same_json =
        (json == nullptr) == (mapped_json == nullptr) && (json == nullptr || *json == *mapped_json);
    const bool same_raw = (raw == nullptr) == (mapped_raw == nullptr) &&
                          std::ranges::equal(raw.bytes(), mapped_raw.bytes());
    fuzz::check(same_json && same_raw, "the header forms give other bodies");
  }
  fuzz::check(request->identifier == from_map->identifier, "the forms give other identifiers");

  std::string_view decoded_path = path;
  if (decoded_path.starts_with('/')) decoded_path.remove_prefix(1);
  fuzz::check(request->identifier == bridge::percent_decode_lossy(decoded_path), "identifier");
  fuzz::check(
      request->callback == json_engine::parse_u32_decimal(sent.find("Shell-Callback")->second),
      "callback id");
  fuzz::check(request->error == json_engine::parse_u32_decimal(sent.find("Shell-Error")->second),
              "error id");
  fuzz::check(request->invoke_key == sent.find("Shell-Invoke-Key")->second, "invoke key");

  const auto type = sent.find("Content-Type");
  const bool json_type =
      type != sent.end() && json_engine::is_visible_ascii(type->second) &&
      bridge::media_type_essence(type->second) == std::optional<std::string>("application/json");
  if (json_type) {
    fuzz::check(request->json_body() != nullptr, "a JSON request without a JSON body");
    const nlohmann::json expected =
        body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body.begin(), body.end());
    fuzz::check(*request->json_body() == expected, "the JSON body differs from the bytes");
  } else {
    fuzz::check(request->raw_body() != nullptr && *request->raw_body() == body,
                "a raw body differs from the bytes");
  }

  // The responses the sink would make for this request's body, as text and as bytes.
  const std::string text = json_engine::to_json_text(
      request->json_body() != nullptr ? *request->json_body()
                                      : nlohmann::json(std::string(body.begin(), body.end())));
  auto ok = bridge::scheme_reply_response(bridge::ok_json_text(text));
  fuzz::check(ok.body_size() == text.size(), "reply body size");
  auto bytes = bridge::scheme_reply_response(bridge::ok_bytes(body));
  fuzz::check(bytes.body_size() == body.size(), "bytes body size");
  auto error = bridge::scheme_reply_response(bridge::fail(text));
  fuzz::check(error.header("Shell-Response") == "error", "an error reply not marked as one");
  request = std::unexpected(std::string("done"));
  fuzz::check(engine.releases == 1, "the engine's headers were not let go once");
  fuzz::check(nlohmann::json::parse(std::get<std::string>(error.body)).is_string(),
              "an error reply whose body is no JSON string");
  return 0;
}
