#include "bridge/json_parse.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "bridge/json_error.h"
#include "bridge/json_nesting.h"

namespace bridge {

namespace {

namespace od = simdjson::ondemand;
using Json = nlohmann::json;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// A parser's buffers grow to the largest text it has seen; one that grew past this is let go
// after the parse rather than kept for the life of the thread.
constexpr std::size_t kKeptCapacity = std::size_t{2} << 20;

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters of a string token between its quotes when it holds no escape, so they can be
// copied straight from the text. The token runs to the next structural character and may
// carry whitespace after the closing quote.
std::optional<std::string_view> plain_string(std::string_view token) noexcept {
  while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return std::nullopt;
  token.remove_prefix(1);
  token.remove_suffix(1);
  if (std::memchr(token.data(), '\\', token.size()) != nullptr ||
      std::memchr(token.data(), '"', token.size()) != nullptr)
    return std::nullopt;
  return token;
}

// Every function below returns false where the fast parser refuses or where its reading could
// differ from nlohmann's; the caller then parses again with nlohmann.
template <class V>
bool convert(V& value, Json& out, std::size_t depth);

// The text of the value at hand, up to the next structural character.
template <class V>
bool token_of(V& value, std::string_view& token) {
  return !simdjson::simdjson_result<std::string_view>(value.raw_json_token()).get(token);
}

template <class V>
bool convert_string(V& value, Json& out) {
  std::string_view token;
  if (!token_of(value, token)) return false;
  if (auto plain = plain_string(token)) {
    simdjson::ondemand::raw_json_string raw;
    if (value.get_raw_json_string().get(raw)) return false;
    out = std::string(*plain);
    return true;
  }
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out = std::string(text);
  return true;
}

// Whether `token` is a JSON number, and whether it has a fraction or an exponent.
bool json_number_shape(std::string_view token, bool& integer) noexcept {
  std::size_t i = 0;
  const std::size_t n = token.size();
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i;
    return i > from;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  integer = true;
  if (i < n && token[i] == '.') {
    ++i;
    if (!digits()) return false;
    integer = false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
    integer = false;
  }
  return i == n;
}

template <class T>
bool read_whole(std::string_view token, T& out) noexcept {
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
  return error == std::errc{} && end == token.data() + token.size();
}

// The fast parser checks the number and steps past it, but its value is read from the text
// here: its own reading of numbers with more than 19 digits can be far off. from_chars rounds
// correctly, as nlohmann's strtod does. Whatever does not fit is left to nlohmann: integers
// beyond 64 bits become doubles there, doubles out of range an error (or 0 when tiny).
template <class V>
bool convert_number(V& value, Json& out) {
  std::string_view token;
  if (!token_of(value, token)) return false;
  double ignored;
  if (value.get_double().get(ignored)) return false;
  while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
  bool integer = false;
  if (!json_number_shape(token, integer)) return false;
  if (!integer) {
    double d;
    if (!read_whole(token, d)) return false;
    out = d;
  } else if (token.starts_with('-')) {
    // A minus sign makes nlohmann's signed kind, "-0" included.
    std::int64_t i;
    if (!read_whole(token, i)) return false;
    out = i;
  } else {
    // nlohmann keeps integers written without a minus sign as unsigned.
    std::uint64_t u;
    if (!read_whole(token, u)) return false;
    out = u;
  }
  return true;
}

bool convert_array(od::array array, Json& out, std::size_t depth) {
  out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  for (auto item : array) {
    od::value value;
    if (std::move(item).get(value)) return false;
    Json child;
    if (!convert(value, child, depth)) return false;
    items.push_back(std::move(child));
  }
  return true;
}

bool convert_object(od::object object, Json& out, std::size_t depth) {
  out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  for (auto member : object) {
    od::field field;
    if (std::move(member).get(field)) return false;
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    std::string name(key);
    Json child;
    if (!convert(field.value(), child, depth)) return false;
    // A repeated key keeps its last value, as nlohmann does. Keys often come in order, which
    // the hint makes cheap.
    members.insert_or_assign(std::move(name), std::move(child));
  }
  return true;
}

// `depth`: the arrays and objects around the value. One nested too deep is left to the
// slow path, which gives the nesting error.
template <class V>
bool convert(V& value, Json& out, std::size_t depth) {
  od::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case od::json_type::array: {
      od::array array;
      if (depth == kMaxJsonNesting || value.get_array().get(array)) return false;
      return convert_array(array, out, depth + 1);
    }
    case od::json_type::object: {
      od::object object;
      if (depth == kMaxJsonNesting || value.get_object().get(object)) return false;
      return convert_object(object, out, depth + 1);
    }
    case od::json_type::number:
      return convert_number(value, out);
    case od::json_type::string:
      return convert_string(value, out);
    case od::json_type::boolean: {
      bool b;
      if (value.get_bool().get(b)) return false;
      out = b;
      return true;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (value.is_null().get(is_null) || !is_null) return false;
      out = nullptr;
      return true;
    }
  }
  return false;
}

bool fast_parse(od::parser& parser, std::string_view text, std::size_t allocated, Json& out) {
  std::optional<simdjson::padded_string> copy;
  if (allocated < text.size() + simdjson::SIMDJSON_PADDING) {
    copy.emplace(text.data(), text.size());
    text = std::string_view(copy->data(), copy->size());
    allocated = text.size() + simdjson::SIMDJSON_PADDING;
  }
  od::document doc;
  if (parser.iterate(text.data(), text.size(), allocated).get(doc)) return false;
  // A scalar alone is left to nlohmann: the fast parser lets some bytes after one pass
  // ("false" and a control character). Bodies and messages are objects.
  od::json_type type;
  if (doc.type().get(type) || (type != od::json_type::object && type != od::json_type::array))
    return false;
  if (!convert(doc, out, 0)) return false;
  // Anything but whitespace after the value: nlohmann reports it.
  return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

}  // namespace

std::expected<Json, std::string> parse_json_reference(std::string_view text) {
  if (auto deep = json_nesting_error(text)) return std::unexpected(std::move(*deep));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(strip_json_exception_prefix(e.what()));
  }
}

bool json_text_is_valid(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  const bool valid = !parser.parse(text.data(), text.size()).get(root);
  if (parser.capacity() > kKeptCapacity) parser = simdjson::dom::parser{};
  // What the fast parser refuses (a large integer, a byte-order mark) may still be valid.
  return valid || Json::accept(text);
}

std::expected<Json, std::string> parse_json(std::string_view text, std::size_t allocated) {
  if (text == "{}") return Json::object();  // the body of every call without arguments
  thread_local od::parser parser;
  Json out;
  const bool parsed = fast_parse(parser, text, allocated, out);
  if (parser.capacity() > kKeptCapacity) parser = od::parser{};
  if (parsed) return out;
  return parse_json_reference(text);
}

}  // namespace bridge
