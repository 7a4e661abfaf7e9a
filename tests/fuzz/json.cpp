// The fast JSON parser and writer against nlohmann's. Input: any text. Oracle: parse_json
// refuses what nests too deep with the nesting error, and otherwise accepts exactly what
// nlohmann accepts, gives the same value (same kinds: unsigned stays
// unsigned, doubles to the bit) or the same message, in a buffer with room after the text and
// without; the parsed document a request keeps holds that value too, read through its own
// lookups and walks (the last of repeated keys, items in order), also as a copy and as built
// from the nlohmann value; json_text_is_valid says the
// same; the writer's text is dump()'s, for the value and
// for the input taken as one string, with invalid UTF-8 replaced or refused as dump() does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/reply_sink.h"
#include "fuzz_support.h"
#include "json/json_document.h"
#include "json/json_nesting.h"
#include "json/json_parse.h"
#include "json/json_write.h"

namespace {

using nlohmann::json;

bool same_value(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same_value(*it, *jt)) return false;
    return true;
  }
  return a == b;
}

std::string without_prefix(const char* what) {
  const std::string_view text = what;
  const std::size_t end = text.find("] ");
  return std::string(end == std::string_view::npos ? text : text.substr(end + 2));
}

void check_parse(std::string_view text, const std::expected<json, std::string>& parsed) {
  if (auto deep = json_engine::json_nesting_error(text)) {
    fuzz::check(!parsed && parsed.error() == *deep, "the nesting limit was not applied");
    return;
  }
  try {
    const json expected = json::parse(text);
    fuzz::check(parsed.has_value(), "parse_json refused a valid text",
                parsed ? "" : parsed.error());
    fuzz::check(same_value(*parsed, expected), "parse_json read another value",
                parsed->dump() + " vs " + expected.dump());
  } catch (const json::exception& e) {
    fuzz::check(!parsed.has_value(), "parse_json accepted an invalid text", e.what());
    fuzz::check(parsed.error() == without_prefix(e.what()), "another parse error",
                parsed.error() + " vs " + e.what());
  }
}

// The document's value read through its own interface, against nlohmann's.
bool same_document_value(const json_engine::JsonValue& v, const json& expected) {
  using json_engine::JsonKind;
  switch (v.kind()) {
    case JsonKind::null:
      return expected.is_null();
    case JsonKind::boolean:
      return expected.is_boolean() && v.boolean() == expected.get<bool>();
    case JsonKind::integer:
      return expected.is_number_integer() && !expected.is_number_unsigned() &&
             v.integer() == expected.get<std::int64_t>();
    case JsonKind::unsigned_integer:
      return expected.is_number_unsigned() && v.unsigned_integer() == expected.get<std::uint64_t>();
    case JsonKind::floating: {
      if (!expected.is_number_float()) return false;
      const double x = v.floating(), y = expected.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case JsonKind::string:
      return expected.is_string() && v.string() == expected.get_ref<const std::string&>();
    case JsonKind::array: {
      if (!expected.is_array() || v.size() != expected.size()) return false;
      std::size_t i = 0;
      for (const json_engine::JsonValue item : v.items())
        if (!same_document_value(item, expected[i++])) return false;
      return i == expected.size();
    }
    case JsonKind::object: {
      if (!expected.is_object()) return false;
      // Every key nlohmann kept finds its (last) value; every member's key is one of them.
      for (const auto& [key, value] : expected.items()) {
        const auto found = v.find(key);
        if (!found || !same_document_value(*found, value)) return false;
      }
      bool known = true;
      v.for_each_member([&](const json_engine::JsonMember& m) {
        known = known && expected.contains(std::string(m.key));
      });
      return known;
    }
  }
  return false;
}

void check_document(std::string_view text) {
  const auto doc = json_engine::JsonDocument::parse(text);
  if (auto deep = json_engine::json_nesting_error(text)) {
    fuzz::check(!doc && doc.error() == *deep, "the document ignored the nesting limit");
    return;
  }
  try {
    const json expected = json::parse(text);
    fuzz::check(doc.has_value(), "the document refused a valid text", doc ? "" : doc.error());
    fuzz::check(same_document_value(doc->root(), expected), "the document read another value",
                expected.dump());
    fuzz::check(same_value(doc->root().to_json(), expected), "the document converts otherwise");
    const json_engine::JsonDocument copy = *doc;
    fuzz::check(same_document_value(copy.root(), expected), "a copied document differs");
    const json_engine::JsonDocument built(expected);
    fuzz::check(same_document_value(built.root(), expected), "a built document differs");
  } catch (const json::exception& e) {
    fuzz::check(!doc.has_value(), "the document accepted an invalid text", e.what());
    fuzz::check(doc.error() == without_prefix(e.what()), "another document parse error",
                doc.error() + " vs " + e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_parse(text, json_engine::parse_json(text));
  std::string padded(text);
  padded.reserve(text.size() + json_engine::kJsonPadding);
  const auto parsed = json_engine::parse_json(padded);
  check_parse(text, parsed);
  check_document(text);
  fuzz::check(json_engine::json_text_is_valid(text) == json::accept(text), "validity differs");

  if (parsed) {
    fuzz::check(json_engine::to_json_text(*parsed) ==
                    parsed->dump(-1, ' ', false, json::error_handler_t::replace),
                "the writer's text differs from dump()");
  }
  const json as_string = std::string(text);
  fuzz::check(json_engine::to_json_text(as_string) ==
                  as_string.dump(-1, ' ', false, json::error_handler_t::replace),
              "the writer's string differs from dump()");
  auto strict = json_engine::json_string_text(text, json_engine::InvalidUtf8::fail);
  try {
    const std::string expected = json(std::string(text)).dump();
    fuzz::check(strict && *strict == expected, "the strict string differs from dump()");
  } catch (const json::exception& e) {
    fuzz::check(!strict && strict.error() == without_prefix(e.what()),
                "the strict string fails otherwise than dump()");
  }
  return 0;
}
