#include "json/json_parse.h"

#include <simdjson.h>

#include "json/json_document.h"
#include "json/json_error.h"
#include "json/json_nesting.h"

namespace json_engine {

namespace {

using Json = nlohmann::json;

// A parser's buffers grow to the largest text it has seen; one that grew past this is let go
// after the parse rather than kept for the life of the thread.
constexpr std::size_t kKeptCapacity = std::size_t{2} << 20;

}  // namespace

std::expected<Json, std::string> parse_json_reference(std::string_view text) {
  if (auto deep = json_nesting_error(text)) return std::unexpected(std::move(*deep));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(strip_json_exception_prefix(e.what()));
  }
}

namespace {

// What most replies are, valid at a glance: null, a boolean, or a string of printable ASCII
// without escapes.
bool plainly_valid(std::string_view text) {
  if (text == "null" || text == "true" || text == "false") return true;
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (const char c : text.substr(1, text.size() - 2)) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

bool json_text_is_valid(std::string_view text) {
  if (plainly_valid(text)) return true;
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  const bool valid = !parser.parse(text.data(), text.size()).get(root);
  if (parser.capacity() > kKeptCapacity) parser = simdjson::dom::parser{};
  // What the fast parser refuses (a large integer, a byte-order mark) may still be valid.
  return valid || Json::accept(text);
}

std::expected<Json, std::string> parse_json(std::string_view text) {
  if (text == "{}") return Json::object();  // the body of every call without arguments
  auto doc = JsonDocument::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return doc->root().to_json();
}

}  // namespace json_engine
