// The message transport's parser, and the scripts that carry replies back. Input: the posted
// text. Oracle: on success every field is the one in the JSON text; a failure is a non-empty
// text, and the console script made of it is a call with one JSON string. A valid JSON text
// becomes a delivery script that carries it unchanged, inline or inside a quoted JSON.parse
// string with nothing left unescaped that would end the string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/message_transport.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;

constexpr std::string_view kCallPrefix = "window.__SHELL_INTERNALS__.runCallback(7, ";

// What a single-quoted script string holding `quoted` stands for, reading the escapes the
// shell writes; fails on a quote or line break that would end the string.
std::string unquote(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    fuzz::check(c != '\'' && c != '\n' && c != '\r', "the quoted string ends early");
    fuzz::check(!quoted.substr(i).starts_with("\xE2\x80\xA8") &&
                    !quoted.substr(i).starts_with("\xE2\x80\xA9"),
                "a raw line separator in the quoted string");
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    fuzz::check(i + 1 < quoted.size(), "a trailing backslash");
    const char e = quoted[++i];
    if (e == 'n') {
      out.push_back('\n');
    } else if (e == 'r') {
      out.push_back('\r');
    } else if (e == 'u' && quoted.substr(i + 1, 4) == "2028") {
      out += "\xE2\x80\xA8";
      i += 4;
    } else if (e == 'u' && quoted.substr(i + 1, 4) == "2029") {
      out += "\xE2\x80\xA9";
      i += 4;
    } else {
      fuzz::check(e == '\\' || e == '\'', "an unexpected escape");
      out.push_back(e);
    }
  }
  return out;
}

void check_delivery(const std::string& text) {
  const std::string script = bridge::delivery_script(7, text, 8);
  fuzz::check(script.starts_with(kCallPrefix) && script.ends_with(")"), "delivery script shape");
  std::string_view value(script);
  value.remove_prefix(kCallPrefix.size());
  value.remove_suffix(1);
  if (value.starts_with("JSON.parse('")) {
    fuzz::check(value.ends_with("')"), "JSON.parse call shape");
    value.remove_prefix(12);
    value.remove_suffix(2);
    fuzz::check(unquote(value) == text, "the quoted JSON differs from the reply");
  } else {
    fuzz::check(value == text, "the inline JSON differs from the reply");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto message = bridge::parse_invoke_message(text);
  if (!message) {
    fuzz::check(!message.error().empty(), "empty error text");
    const std::string script = bridge::console_error_script(message.error());
    fuzz::check(script.starts_with("console.error(") && script.ends_with(")"), "console script");
    const json logged = json::parse(script.substr(14, script.size() - 15));
    fuzz::check(logged.is_string(), "the console script logs no string");
  } else {
    const json root = json::parse(text);
    const bridge::Request& r = message->request;
    fuzz::check(r.identifier == root.at("cmd").get<std::string>(), "cmd");
    fuzz::check(r.callback == root.at("callback").get<std::uint64_t>(), "callback");
    fuzz::check(r.error == root.at("error").get<std::uint64_t>(), "error");
    fuzz::check(r.invoke_key == root.at("__SHELL_INVOKE_KEY__").get<std::string>(), "key");
    fuzz::check(r.json_body() != nullptr && *r.json_body() == root.at("payload"), "payload");
  }

  if (json::accept(text)) {
    const std::string compact = json_engine::to_json_text(json::parse(text));
    check_delivery(compact);
    // Past 10 KiB an object or array goes through JSON.parse.
    check_delivery("[" + compact + ",\"" + std::string(10240, 'x') + "\"]");
  }
  return 0;
}
