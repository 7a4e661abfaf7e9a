// The "ipc" scheme's request parser. Input: the request path on the first line, then header
// lines "Name: value" up to an empty line, then the body. Oracle: on success the identifier
// is the decoded path, the callback ids are the headers' numbers, the body is the JSON the
// bytes hold exactly when the content type is application/json (raw bytes otherwise), every
// header is kept; a failure is a non-empty text. Then the reply forms are made from the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/numeric.h"
#include "bridge/scheme_transport.h"
#include "fuzz_support.h"

namespace {

std::string_view next_line(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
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
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    // A repeated header keeps the first value, as a map built from the engine's would.
    headers.emplace(std::string(line.substr(0, colon)), std::string(value));
  }
  const bridge::Bytes body(rest.begin(), rest.end());
  const bridge::Headers sent = headers;

  auto request = bridge::parse_scheme_request(path, headers, body);
  if (!request) {
    fuzz::check(!request.error().empty(), "empty error text");
    auto response = bridge::scheme_text_response(400, request.error());
    fuzz::check(response.body_size() == request.error().size(), "error body size");
    return 0;
  }

  std::string_view decoded_path = path;
  if (decoded_path.starts_with('/')) decoded_path.remove_prefix(1);
  fuzz::check(request->identifier == bridge::percent_decode_lossy(decoded_path), "identifier");
  fuzz::check(request->callback == bridge::parse_u32_decimal(sent.find("Shell-Callback")->second),
              "callback id");
  fuzz::check(request->error == bridge::parse_u32_decimal(sent.find("Shell-Error")->second),
              "error id");
  fuzz::check(request->invoke_key == sent.find("Shell-Invoke-Key")->second, "invoke key");
  fuzz::check(request->headers.size() == sent.size(), "headers lost");

  const auto type = sent.find("Content-Type");
  const bool json_type =
      type != sent.end() && bridge::is_visible_ascii(type->second) &&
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
  const std::string text = bridge::to_json_text(
      request->json_body() != nullptr ? *request->json_body()
                                      : nlohmann::json(std::string(body.begin(), body.end())));
  auto ok = bridge::scheme_reply_response(bridge::ok_json_text(text));
  fuzz::check(ok.body_size() == text.size(), "reply body size");
  auto bytes = bridge::scheme_reply_response(bridge::ok_bytes(body));
  fuzz::check(bytes.body_size() == body.size(), "bytes body size");
  auto error = bridge::scheme_reply_response(bridge::fail(text));
  fuzz::check(error.header("Shell-Response") == "error", "an error reply not marked as one");
  fuzz::check(nlohmann::json::parse(std::get<std::string>(error.body)).is_string(),
              "an error reply whose body is no JSON string");
  return 0;
}
