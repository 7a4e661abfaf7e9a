/*
 * Writes JSON values as compact text by appending to a caller's string. Both append_json overloads
 * switch on the kind of value and call themselves for array items and member values. Strings and
 * keys go through append_json_string, which checks the UTF-8 and then copies the runs between
 * escapes; invalid text goes to nlohmann's serializer instead, which replaces the bad bytes or
 * gives the error. A failure is handed straight up, and what was already appended stays, so the
 * output is incomplete after an error.
 */
#include "json/json_write.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json_error.h"

namespace json_engine {

namespace {

using Json = nlohmann::json;

// Index of the first byte from `from` that a JSON string cannot hold as it is: a quote, a
// backslash or a control character. text.size() when there is none.
std::size_t next_escape(std::string_view text, std::size_t from) noexcept {
  const char* const data = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // Whole blocks of 16 bytes only, so no load reads past the end; the plain loop below takes the
  // remaining 0 to 15 bytes, or the whole text without SSE2.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // The unsigned minimum of a byte and 0x1F equals the byte only when it is 0x1F or less. A
    // signed comparison would also catch UTF-8 bytes from 0x80 up.
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control_max), v));
    // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first hit:
    // mask 0b101000 gives i + 3.
    if (const int mask = _mm_movemask_epi8(hit); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control character.
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
  }
  return n;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(u, sizeof u);
    }
  }
}

// nlohmann's own serializer, for the rare string that is not valid UTF-8: its replacement
// rules and its error text are what pages have always seen.
std::expected<void, std::string> append_invalid_utf8(std::string& out, std::string_view text,
                                                     InvalidUtf8 invalid) {
  try {
    // dump() throws before anything is added, so in strict mode a failure leaves out as it was.
    out += Json(std::string(text))
               .dump(-1, ' ', false,
                     invalid == InvalidUtf8::replace ? Json::error_handler_t::replace
                                                     : Json::error_handler_t::strict);
    return {};
  } catch (const Json::exception& e) {
    return std::unexpected(strip_json_exception_prefix(e.what()));
  }
}

template <class T>
void append_integer(std::string& out, T value) {
  // The longest 64-bit values take 20 characters, such as -9223372036854775808, so the conversion
  // cannot run out of room.
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void append_float(std::string& out, double value) {
  // JSON has no text for infinity or NaN, and the conversion below accepts finite values only.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest text that reads back as the same double, formatted as dump() does.
  std::array<char, 64> buffer;
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

bool valid_utf8(std::string_view text) {
  // Short strings (keys, most values) are checked for non-ASCII bytes first: validating
  // them costs more than the check.
  bool ascii = text.size() < 64;
  // Ends at the first non-ASCII byte. Texts of 64 bytes or more start with ascii false and go
  // straight to the validator.
  for (std::size_t i = 0; ascii && i < text.size(); ++i)
    ascii = static_cast<unsigned char>(text[i]) < 0x80;
  return ascii || simdjson::validate_utf8(text.data(), text.size());
}

// The escaped text from `start` on, then the closing quote.
void append_escaped(std::string& out, std::string_view text, std::size_t start) {
  while (start < text.size()) {
    const std::size_t at = next_escape(text, start);
    out.append(text.data() + start, at - start);
    // No escape is left, and text[at] would be past the end. For a"b the loop adds a, then \",
    // then b, and leaves here.
    if (at == text.size()) break;
    append_escape(out, static_cast<unsigned char>(text[at]));
    start = at + 1;
  }
  out.push_back('"');
}

}  // namespace

std::expected<void, std::string> append_json_string(std::string& out, std::string_view text,
                                                    InvalidUtf8 invalid) {
  if (!valid_utf8(text)) return append_invalid_utf8(out, text, invalid);
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_escaped(out, text, 0);
  return {};
}

std::expected<void, std::string> finish_json_string(std::string& text, InvalidUtf8 invalid) {
  // The opening quote must already be there: substr(1) throws on an empty text. The quote is left
  // out of the UTF-8 check so that byte indexes in an error count from the string's own start.
  const std::string_view body = std::string_view(text).substr(1);
  if (!valid_utf8(body)) {
    // body points into text, so the bytes are copied before text is cleared. The serializer writes
    // both quotes itself, which is why the opening one goes too.
    const std::string raw(body);
    text.clear();
    return append_invalid_utf8(text, raw, invalid);
  }
  const std::size_t first = next_escape(body, 0);
  if (first == body.size()) {
    text.push_back('"');
    return {};
  }
  // Only what follows the first escape moves.
  const std::string tail(body.substr(first));
  // Keeps the quote and the run before the first escape: with two plain bytes before it, first is
  // 2 and 3 bytes stay. tail has to be a copy, since the escaped text is written over the place it
  // came from.
  text.resize(1 + first);
  append_escaped(text, tail, 0);
  return {};
}

std::expected<std::string, std::string> json_string_text(std::string_view text,
                                                         InvalidUtf8 invalid) {
  std::string out;
  auto appended = append_json_string(out, text, invalid);
  if (!appended) return std::unexpected(std::move(appended.error()));
  return out;
}

std::expected<void, std::string> append_json(std::string& out, const Json& value,
                                             InvalidUtf8 invalid) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return {};
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return {};
    case Json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return {};
    case Json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return {};
    case Json::value_t::number_float:
      append_float(out, value.get<double>());
      return {};
    case Json::value_t::string:
      return append_json_string(out, value.get_ref<const std::string&>(), invalid);
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (auto r = append_json(out, item, invalid); !r) return r;
      }
      out.push_back(']');
      return {};
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // The map iterates in sorted key order, whatever order the members were inserted in.
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (auto r = append_json_string(out, key, invalid); !r) return r;
        out.push_back(':');
        if (auto r = append_json(out, item, invalid); !r) return r;
      }
      out.push_back('}');
      return {};
    }
    default:
      // Binary values and the parser's "discarded" marker: nlohmann's own text.
      try {
        out += value.dump(-1, ' ', false,
                          invalid == InvalidUtf8::replace ? Json::error_handler_t::replace
                                                          : Json::error_handler_t::strict);
        return {};
      } catch (const Json::exception& e) {
        return std::unexpected(strip_json_exception_prefix(e.what()));
      }
  }
}

namespace {

// Whether an object repeats a key. Objects of a few members are compared pairwise.
bool has_repeated_key(const JsonValue& object) {
  std::vector<std::string_view> keys;
  keys.reserve(object.size());
  object.for_each_member([&](const JsonMember& m) { keys.push_back(m.key); });
  // At most 16 keys means at most 120 comparisons, with no hash table to build.
  if (keys.size() <= 16) {
    for (std::size_t i = 1; i < keys.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (keys[i] == keys[j]) return true;
    return false;
  }
  std::unordered_map<std::string_view, bool> seen;
  seen.reserve(keys.size());
  // emplace reports false when the key is already in the table.
  for (std::string_view key : keys)
    if (!seen.emplace(key, true).second) return true;
  return false;
}

}  // namespace

std::expected<void, std::string> append_json(std::string& out, const JsonValue& value,
                                             InvalidUtf8 invalid) {
  switch (value.kind()) {
    case JsonKind::null:
      out += "null";
      return {};
    case JsonKind::boolean:
      out += value.boolean() ? "true" : "false";
      return {};
    case JsonKind::integer:
      append_integer(out, value.integer());
      return {};
    case JsonKind::unsigned_integer:
      append_integer(out, value.unsigned_integer());
      return {};
    case JsonKind::floating:
      append_float(out, value.floating());
      return {};
    case JsonKind::string:
      return append_json_string(out, value.string(), invalid);
    case JsonKind::array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue item : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (auto r = append_json(out, item, invalid); !r) return r;
      }
      out.push_back(']');
      return {};
    }
    case JsonKind::object: {
      // Found out once beforehand, so that an object without repeats is written with no lookup for
      // its members.
      const bool repeated = has_repeated_key(value);
      std::vector<std::string_view> written;
      out.push_back('{');
      bool first = true;
      std::expected<void, std::string> result;
      value.for_each_member([&](const JsonMember& m) {
        // The callback has no way to end the iteration, so after a failure the remaining members
        // are passed over and the first error is kept.
        if (!result) return;
        if (repeated) {
          // Only the first appearance of a key is written; later ones end here, before a comma is
          // added.
          if (std::find(written.begin(), written.end(), m.key) != written.end()) return;
          written.push_back(m.key);
        }
        if (!first) out.push_back(',');
        first = false;
        result = append_json_string(out, m.key, invalid);
        if (!result) return;
        out.push_back(':');
        // Relies on find() giving the last value of a repeated key: {"a":1,"b":2,"a":3} then
        // becomes {"a":3,"b":2}.
        result = append_json(out, repeated ? *value.find(m.key) : m.value, invalid);
      });
      if (!result) return result;
      out.push_back('}');
      return {};
    }
  }
  // Reached only when kind() matches no case above; null keeps the surrounding text valid JSON.
  out += "null";
  return {};
}

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  (void)append_json(out, value, InvalidUtf8::replace);  // replacing never fails
  return out;
}

}  // namespace json_engine
