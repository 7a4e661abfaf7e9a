// Decoding of a command's named arguments from the request body, with the error texts
// pages receive. Every group decodes its arguments through this. One value read by hand: a
// menu item's payload, matched form after form (`commands/menu_payload.h`), taken as an
// nlohmann value.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/channel.h"
#include "bridge/request.h"
#include "json/json_document.h"
#include "json/json_error.h"

namespace bridge {

// "event_id" -> "eventId"; a name already in camelCase is unchanged.
std::string camel_case(std::string_view name);

namespace detail {
std::string describe(const nlohmann::json& value);  // "string \"x\"", "integer `5`", ...
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
std::string describe(const json_engine::JsonValue& value);
std::string invalid_type(const json_engine::JsonValue& value, std::string_view expected);
std::string out_of_range(std::uint64_t value, std::string_view expected);
std::string out_of_range(std::int64_t value, std::string_view expected);
}  // namespace detail

// Turns one JSON value into T; the error is the decoder's message (the cause of the
// "invalid args" text). Specialise or rely on nlohmann's from_json for records.
// The built-in kinds also read a value of the parsed body (a json_engine::JsonValue) where it lies;
// a decoder with no such overload is given the value converted to nlohmann's form.
template <class T, class = void>
struct Decode;

// T from a value of the parsed body, by the decoder's own reading or through nlohmann's form.
template <class T>
std::expected<T, std::string> decode_value(const json_engine::JsonValue& value) {
  if constexpr (requires { Decode<T>::from(value); }) {
    return Decode<T>::from(value);
  } else {
    return Decode<T>::from(value.to_json());
  }
}

template <class T, class>
struct Decode {
  static std::expected<T, std::string> from(const nlohmann::json& value) {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(json_engine::strip_json_exception_prefix(e.what()));
    }
  }
};

template <>
struct Decode<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> from(const nlohmann::json& value) {
    return value;
  }
  static std::expected<nlohmann::json, std::string> from(const json_engine::JsonValue& value) {
    return value.to_json();
  }
};

template <>
struct Decode<std::string> {
  static std::expected<std::string, std::string> from(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(detail::invalid_type(value, "a string"));
    return value.get_ref<const std::string&>();
  }
  static std::expected<std::string, std::string> from(const json_engine::JsonValue& value) {
    if (!value.is_string()) return std::unexpected(detail::invalid_type(value, "a string"));
    return std::string(value.string());
  }
};

// A view of the string inside the request body, valid while the request lives: a large
// argument without escapes is read where it lies in the body the transport read.
template <>
struct Decode<std::string_view> {
  static std::expected<std::string_view, std::string> from(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(detail::invalid_type(value, "a string"));
    return std::string_view(value.get_ref<const std::string&>());
  }
  static std::expected<std::string_view, std::string> from(const json_engine::JsonValue& value) {
    if (!value.is_string()) return std::unexpected(detail::invalid_type(value, "a string"));
    return value.string();
  }
};

template <>
struct Decode<bool> {
  static std::expected<bool, std::string> from(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::unexpected(detail::invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
  static std::expected<bool, std::string> from(const json_engine::JsonValue& value) {
    if (!value.is_boolean()) return std::unexpected(detail::invalid_type(value, "a boolean"));
    return value.boolean();
  }
};

// Integers are range-checked: nlohmann's own conversion would wrap -1 into 4294967295.
template <class T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expected() {
    return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  }
  static std::expected<T, std::string> from_unsigned(std::uint64_t v) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(detail::out_of_range(v, expected()));
    return static_cast<T>(v);
  }
  static std::expected<T, std::string> from_signed(std::int64_t v) {
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 ||
          static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(detail::out_of_range(v, expected()));
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return std::unexpected(detail::out_of_range(v, expected()));
    }
    return static_cast<T>(v);
  }
  static std::expected<T, std::string> from(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return from_unsigned(value.get<std::uint64_t>());
    if (value.is_number_integer()) return from_signed(value.get<std::int64_t>());
    return std::unexpected(detail::invalid_type(value, expected()));
  }
  static std::expected<T, std::string> from(const json_engine::JsonValue& value) {
    if (value.kind() == json_engine::JsonKind::unsigned_integer)
      return from_unsigned(value.unsigned_integer());
    if (value.kind() == json_engine::JsonKind::integer) return from_signed(value.integer());
    return std::unexpected(detail::invalid_type(value, expected()));
  }
};

template <class T>
struct Decode<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static std::expected<T, std::string> from(const nlohmann::json& value) {
    if (!value.is_number()) return std::unexpected(detail::invalid_type(value, "f64"));
    return value.get<T>();
  }
  static std::expected<T, std::string> from(const json_engine::JsonValue& value) {
    if (!value.is_number()) return std::unexpected(detail::invalid_type(value, "f64"));
    return value.number<T>();
  }
};

template <class T>
struct Decode<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> from(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = Decode<T>::from(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
  static std::expected<std::optional<T>, std::string> from(const json_engine::JsonValue& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = decode_value<T>(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> from(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected(detail::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto decoded = Decode<T>::from(item);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      out.push_back(std::move(*decoded));
    }
    return out;
  }
  static std::expected<std::vector<T>, std::string> from(const json_engine::JsonValue& value) {
    if (!value.is_array()) return std::unexpected(detail::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const json_engine::JsonValue item : value.items()) {
      auto decoded = decode_value<T>(item);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

class Args {
 public:
  // command: the command name (the part after "|"), used in the error texts.
  Args(const Request& request, std::string_view command) : request_(request), command_(command) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view name) const {
    const std::string key = camel_case(name);
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(missing(key));
    auto decoded = decode_value<T>(**found);
    if (!decoded) return std::unexpected(invalid(key, decoded.error()));
    return decoded;
  }

  // Missing and null both give nullopt.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view name) const {
    const std::string key = camel_case(name);
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || (*found)->is_null()) return std::optional<T>{};
    auto decoded = decode_value<T>(**found);
    if (!decoded) return std::unexpected(invalid(key, decoded.error()));
    return std::optional<T>{std::move(*decoded)};
  }

  // A channel argument: "__CHANNEL__:<callback id>", bound to the calling web view.
  std::expected<Channel, std::string> channel(std::string_view name) const;

  // Whether the body has the key with a value other than null.
  bool has_value(std::string_view name) const;

  const Request& request() const noexcept { return request_; }
  std::string_view command() const noexcept { return command_; }

  // "invalid args `{key}` for command `{command}`: {cause}"
  std::string invalid(std::string_view key, std::string_view cause) const;

 private:
  // The value under key; nullopt when absent; an error for a raw body.
  std::expected<std::optional<json_engine::JsonValue>, std::string> lookup(
      const std::string& key) const;
  std::string missing(std::string_view key) const;

  const Request& request_;
  std::string command_;
};

}  // namespace bridge
