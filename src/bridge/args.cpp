/*
 * Turns a command's named JSON arguments into typed values or into the error text for the page. A
 * lookup converts the snake_case name to the camelCase key and finds it in the request's parsed
 * body, and the Decode templates in the header read the value. When they reject it, the detail
 * functions word the cause, which Args::invalid wraps with key and command. Args keeps a reference
 * to the request, so the request must outlive it.
 */
#include "bridge/args.h"

#include "bridge/reply_sink.h"

namespace bridge {

// Only the first underscore of a leading run survives, and later ones just mark a break:
// "_event__id" gives "_eventId", and a trailing underscore vanishes.
std::string camel_case(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool upper_next = false;
  for (char c : name) {
    if (c == '_') {
      // A leading underscore is kept: it is part of the name, not a word break.
      if (out.empty()) {
        out.push_back(c);
      } else {
        upper_next = true;
      }
      continue;
    }
    // ASCII letters only; a digit after the break uses up the flag, so "a_1b" becomes "a1b".
    if (upper_next && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    upper_next = false;
    out.push_back(c);
  }
  return out;
}

namespace detail {

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      // Dumping through nlohmann keeps the decimal point, so 1.0 reads `1.0` and is not mistaken
      // for an integer.
      return "floating point `" + nlohmann::json(value.get<double>()).dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + json_engine::to_json_text(value);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// Containers are named from their kind alone, which avoids converting a whole tree for one word.
std::string describe(const json_engine::JsonValue& value) {
  switch (value.kind()) {
    case json_engine::JsonKind::array:
      return "sequence";
    case json_engine::JsonKind::object:
      return "map";
    default:
      return describe(value.to_json());  // a scalar: cheap to convert, and one text for both
  }
}

std::string invalid_type(const json_engine::JsonValue& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string out_of_range(std::uint64_t value, std::string_view expected) {
  return "invalid value: integer `" + std::to_string(value) + "`, expected " +
         std::string(expected);
}

// The signed overload keeps the minus sign: -1 for a u8 reads "integer `-1`, expected u8".
std::string out_of_range(std::int64_t value, std::string_view expected) {
  return "invalid value: integer `" + std::to_string(value) + "`, expected " +
         std::string(expected);
}

}  // namespace detail

// Expects the key already in camelCase, as it is inserted unchanged.
std::string Args::invalid(std::string_view key, std::string_view cause) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += cause;
  return out;
}

std::string Args::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

// Absence is a success holding nullopt, so required() can reject it while optional() accepts it.
std::expected<std::optional<json_engine::JsonValue>, std::string> Args::lookup(
    const std::string& key) const {
  const json_engine::JsonDocument* body = request_.json_document();
  if (body == nullptr) {
    return std::unexpected(invalid(key, "command " + command_ + " expected a value for key " + key +
                                            " but the IPC call used a bytes payload"));
  }
  return body->root().find(key);
}

// A bytes payload counts as having no value here, where lookup() would report an error.
bool Args::has_value(std::string_view name) const {
  const json_engine::JsonDocument* body = request_.json_document();
  if (body == nullptr) return false;
  const auto found = body->root().find(camel_case(name));
  return found && !found->is_null();
}

std::expected<Channel, std::string> Args::channel(std::string_view name) const {
  auto text = required<std::string>(name);
  // required() has already wrapped this error, so wrapping it again would repeat the prefix.
  if (!text) return std::unexpected(std::move(text.error()));
  auto id = parse_channel_reference(*text);
  if (!id) return std::unexpected(invalid(camel_case(name), id.error()));
  if (request_.runtime == nullptr) {
    return std::unexpected(invalid(camel_case(name), "no bridge runtime for this request"));
  }
  return Channel(*request_.runtime, request_.webview_label, *id);
}

}  // namespace bridge
