// A parsed JSON text kept flat: one node per value in document order, each container knowing
// how many nodes it spans, so lookups and walks allocate nothing. A string without escapes is
// read where it lies in the text; one with escapes is unescaped once into the document's own
// arena. Strings are held as offsets, so a document can be copied and moved freely.
//
// What a document holds is exactly the value nlohmann's parser gives for the same text:
// integers written without a minus sign are unsigned, with one signed, beyond 64 bits (or with a
// fraction or an exponent) doubles; a repeated key keeps its last value (find() and to_json()
// see that one; member iteration sees every occurrence, in text order).
//
// How a text becomes a document: simdjson's first stage (run through its implementation
// object) finds the structural characters and checks UTF-8 and strings; JsonBuilder walks
// those indexes once and writes the nodes, reading numbers from their own text (doubles to the
// bit). Anything the builder does not take (a lone scalar, a byte-order mark, integers beyond
// 64 bits, nesting past kMaxJsonNesting, any error) goes to nlohmann's own parser, so what is
// accepted and every error text stay nlohmann's; a value it accepts is then stored as a
// document. Both transports parse a request body this way, in the body's own buffer
// (BodyBuffer, with kJsonPadding of room after the text), and the request keeps the document
// and the buffer together. A body given as an nlohmann value (tests, built-in callers) is made
// a document on assignment; to_json() converts back, a copy. parse_json (json_parse.h) is the
// same parse converted to an nlohmann value; json_write.h writes texts byte for byte as
// nlohmann's dump() does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/body_buffer.h"

namespace json_engine {

enum class JsonKind : std::uint8_t {
  null,
  boolean,
  integer,           // negative (or "-0")
  unsigned_integer,  // written without a minus sign
  floating,
  string,
  array,
  object,
};

// Left uninitialised by default: the parser writes nodes into room it does not clear.
struct JsonNode {
  JsonKind kind;
  bool in_arena;        // a string's characters are in the arena, not the text
  std::uint32_t count;  // a container's items or members
  std::uint64_t a;      // scalar bits, a string's offset, a container's span in nodes
  std::uint64_t b;      // a string's length
};

class JsonDocument;

// A document's nodes: written by the parser into room it does not clear, copied exactly.
class JsonTape {
 public:
  JsonTape() noexcept = default;
  JsonTape(std::unique_ptr<JsonNode[]> nodes, std::size_t size) noexcept
      : nodes_(std::move(nodes)), size_(size) {}
  JsonTape(const JsonTape& other);
  JsonTape& operator=(const JsonTape& other) {
    if (this != &other) *this = JsonTape(other);
    return *this;
  }
  JsonTape(JsonTape&& other) noexcept
      : nodes_(std::move(other.nodes_)), size_(std::exchange(other.size_, 0)) {}
  JsonTape& operator=(JsonTape&& other) noexcept {
    nodes_ = std::move(other.nodes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  const JsonNode* data() const noexcept { return nodes_.get(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  std::unique_ptr<JsonNode[]> nodes_;
  std::size_t size_ = 0;
};

// One value inside a document; valid while the document lives and is not moved.
class JsonValue {
 public:
  JsonValue(const JsonDocument& doc, const JsonNode& node) noexcept : doc_(&doc), node_(&node) {}

  JsonKind kind() const noexcept { return node_->kind; }
  bool is_null() const noexcept { return kind() == JsonKind::null; }
  bool is_boolean() const noexcept { return kind() == JsonKind::boolean; }
  bool is_string() const noexcept { return kind() == JsonKind::string; }
  bool is_array() const noexcept { return kind() == JsonKind::array; }
  bool is_object() const noexcept { return kind() == JsonKind::object; }
  bool is_number() const noexcept {
    return kind() == JsonKind::integer || kind() == JsonKind::unsigned_integer ||
           kind() == JsonKind::floating;
  }

  bool boolean() const noexcept { return node_->a != 0; }
  std::int64_t integer() const noexcept { return static_cast<std::int64_t>(node_->a); }
  std::uint64_t unsigned_integer() const noexcept { return node_->a; }
  double floating() const noexcept;
  // Any number as T, converted from the kind it has (as nlohmann's get<T>() does).
  template <class T>
  T number() const noexcept {
    switch (kind()) {
      case JsonKind::integer:
        return static_cast<T>(integer());
      case JsonKind::unsigned_integer:
        return static_cast<T>(unsigned_integer());
      case JsonKind::floating:
        return static_cast<T>(floating());
      default:
        return T{};
    }
  }
  // A string's characters, inside the document's text or arena.
  std::string_view string() const noexcept;

  // The items of an array or the members of an object.
  std::size_t size() const noexcept { return node_->count; }
  // An object's value under `key` (its last one); nullopt when absent or not an object.
  std::optional<JsonValue> find(std::string_view key) const noexcept;

  // An array's items in order.
  class Items {
   public:
    class iterator {
     public:
      iterator(const JsonDocument& doc, const JsonNode* node) noexcept : doc_(&doc), node_(node) {}
      JsonValue operator*() const noexcept { return {*doc_, *node_}; }
      iterator& operator++() noexcept {
        node_ += span(*node_);
        return *this;
      }
      bool operator==(const iterator& other) const noexcept { return node_ == other.node_; }

     private:
      const JsonDocument* doc_;
      const JsonNode* node_;
    };
    iterator begin() const noexcept { return {*doc_, first_}; }
    iterator end() const noexcept { return {*doc_, last_}; }

   private:
    friend class JsonValue;
    Items(const JsonDocument& doc, const JsonNode* first, const JsonNode* last) noexcept
        : doc_(&doc), first_(first), last_(last) {}
    const JsonDocument* doc_;
    const JsonNode* first_;
    const JsonNode* last_;
  };
  Items items() const noexcept;  // empty unless an array

  // An object's members in text order, repeated keys included: f(const JsonMember&).
  template <class F>
  void for_each_member(F&& f) const;

  // The value as nlohmann builds it from the same text.
  nlohmann::json to_json() const;
  // "null", "boolean", "number", "string", "array", "object": nlohmann's type_name().
  const char* type_name() const noexcept;

  const JsonNode& node() const noexcept { return *node_; }
  static std::uint64_t span(const JsonNode& node) noexcept {
    return node.kind == JsonKind::array || node.kind == JsonKind::object ? node.a : 1;
  }

 private:
  const JsonDocument* doc_;
  const JsonNode* node_;
};

struct JsonMember {
  std::string_view key;
  JsonValue value;
};

template <class F>
void JsonValue::for_each_member(F&& f) const {
  if (!is_object()) return;
  const JsonNode* node = node_ + 1;
  for (std::uint32_t i = 0; i < node_->count; ++i) {
    const JsonValue key(*doc_, *node);
    f(JsonMember{key.string(), JsonValue(*doc_, node[1])});
    node += 1 + span(node[1]);
  }
}

class JsonDocument {
 public:
  // An empty object, the body of every call without arguments.
  JsonDocument() noexcept = default;
  // The same value, strings copied into the arena.
  JsonDocument(const nlohmann::json& value);

  // Parses the body where it lies (room for the parser is added if it has too little). What is
  // accepted and every error text are parse_json's.
  static std::expected<JsonDocument, std::string> parse(BodyBuffer body);
  // A copy of the text, parsed.
  static std::expected<JsonDocument, std::string> parse(std::string_view text);

  JsonValue root() const noexcept;
  // Makes `value` (a value of this document) the root: a message's payload.
  void set_root(const JsonValue& value) noexcept;

 private:
  friend class JsonValue;
  friend class JsonBuilder;

  const char* text_base() const noexcept { return reinterpret_cast<const char*>(text_.data()); }

  const char* arena_base() const noexcept { return reinterpret_cast<const char*>(arena_.data()); }

  BodyBuffer text_;   // the body the strings without escapes point into
  JsonTape tape_;     // empty: an empty object
  BodyBuffer arena_;  // unescaped strings
  std::size_t root_ = 0;
};

}  // namespace json_engine
