/*
 * Turns JSON text or an nlohmann value into a flat array of nodes, the tape, and reads values back
 * out of it. Text goes through simdjson first, with a builder appending nodes depth first; on a
 * refusal the half-built document is dropped and the reference parser's result is converted
 * instead. In parsed text, strings without escapes stay where they lie and the others go to an
 * arena, both held as offsets from a base. Readers step over nested values by the node span stored
 * in each container, so the builder and the converter must lay nodes out identically.
 */
#include "bridge/json_document.h"

#include <simdjson.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

#include "bridge/json_nesting.h"
#include "bridge/json_parse.h"

namespace bridge {

namespace od = simdjson::ondemand;
using Json = nlohmann::json;

namespace {

// simdjson may read this many bytes past the end of the text. The room checks in the parse
// functions use kJsonPadding, so it must not be the smaller of the two.
static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);
static_assert(BodyBuffer::kSlack >= kJsonPadding);

// A parser's buffers grow to the largest text it has seen; one that grew past this is let go
// after the parse rather than kept for the life of the thread.
constexpr std::size_t kKeptCapacity = std::size_t{2} << 20;

// Serves as the root of a document whose tape is empty. Its span of 1 counts just the node itself,
// and static storage keeps its address valid for the values that point at it.
const JsonNode kEmptyObject{JsonKind::object, false, 0, 1, 0};

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A raw token from simdjson begins at its first character but runs on to the next token, so only
// the end needs trimming: in `[12 , 3]` the first one is "12 ".
std::string_view trimmed(std::string_view token) noexcept {
  while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
  return token;
}

// Whether `token` is a JSON number, and whether it has a fraction or an exponent.
bool json_number_shape(std::string_view token, bool& integer) noexcept {
  std::size_t i = 0;
  const std::size_t n = token.size();
  // Steps over a run of digits and tells whether there was at least one.
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i;
    return i > from;
  };
  if (i < n && token[i] == '-') ++i;
  // A leading zero ends the integer part. For "01" the scan stops at i = 1 while n = 2, so the
  // final comparison refuses it.
  if (i < n && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  // Meaningful to the caller only when the function returns true. "1e5" clears it again below, so
  // it is read as a double although its value is whole.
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

// Succeeds only if the entire token was consumed and the value fits T: 18446744073709551615 fits
// std::uint64_t, one more gives an out-of-range error and false.
template <class T>
bool read_whole(std::string_view token, T& out) noexcept {
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
  return error == std::errc{} && end == token.data() + token.size();
}

}  // namespace

// Fills a document's tape from the fast parser in one pass. Every step returns false where the
// fast parser refuses or where its reading could differ from nlohmann's; the caller then
// parses again with nlohmann.
class JsonBuilder {
 public:
  JsonBuilder(JsonDocument& doc, const char* base, std::size_t text_size)
      : tape_(doc.tape_), arena_(doc.arena_), base_(base), text_size_(text_size) {}

  // Appends one value with everything below it. V is the document for the root and od::value
  // further down. `depth` is the number of containers already open, so a container is refused once
  // kMaxJsonNesting of them enclose it.
  template <class V>
  bool value(V& value, std::size_t depth) {
    od::json_type type;
    // get() returns an error code, so a true condition means failure, here and in the calls below.
    if (value.type().get(type)) return false;
    switch (type) {
      case od::json_type::array: {
        od::array array;
        if (depth == kMaxJsonNesting || value.get_array().get(array)) return false;
        return this->array(array, depth + 1);
      }
      case od::json_type::object: {
        od::object object;
        if (depth == kMaxJsonNesting || value.get_object().get(object)) return false;
        return this->object(object, depth + 1);
      }
      case od::json_type::number:
        return number(value);
      case od::json_type::string:
        return string(value);
      case od::json_type::boolean: {
        bool b;
        if (value.get_bool().get(b)) return false;
        tape_.push_back({JsonKind::boolean, false, 0, b ? 1u : 0u, 0});
        return true;
      }
      case od::json_type::null: {
        bool is_null = false;
        if (value.is_null().get(is_null) || !is_null) return false;
        tape_.push_back({});
        return true;
      }
    }
    // Reached for a type outside the cases above; refusing it hands the text to the reference
    // parser.
    return false;
  }

 private:
  bool array(od::array array, std::size_t depth) {
    // An index, not a pointer or reference: appending the elements may reallocate the tape before
    // the header is filled in.
    const std::size_t at = tape_.size();
    tape_.push_back({JsonKind::array, false, 0, 0, 0});
    std::uint32_t count = 0;
    for (auto item : array) {
      od::value v;
      if (std::move(item).get(v)) return false;
      if (!value(v, depth)) return false;
      ++count;
    }
    tape_[at].count = count;
    // The span counts the header and all nested nodes. `[1,[2]]` gives four nodes: the outer array
    // has count 2 and span 4, the inner one count 1 and span 2.
    tape_[at].a = tape_.size() - at;
    return true;
  }

  // Each member is a key node followed directly by its value's nodes, and `count` is the number of
  // members, not of nodes. Repeated keys are all kept here; the readers settle which one wins.
  bool object(od::object object, std::size_t depth) {
    const std::size_t at = tape_.size();
    tape_.push_back({JsonKind::object, false, 0, 0, 0});
    std::uint32_t count = 0;
    for (auto member : object) {
      od::field field;
      if (std::move(member).get(field)) return false;
      if (!key(field)) return false;
      if (!value(field.value(), depth)) return false;
      ++count;
    }
    tape_[at].count = count;
    tape_[at].a = tape_.size() - at;
    return true;
  }

  // A key without a backslash ends at the next quote and is read where it lies.
  bool key(od::field& field) {
    // Points just after the opening quote. The range check below must hold before the distance to
    // the end of the text is used as a length.
    const char* raw = reinterpret_cast<const char*>(field.key().raw());
    const char* end = base_ + text_size_;
    if (raw >= base_ && raw <= end) {
      const auto rest = static_cast<std::size_t>(end - raw);
      const void* quote = std::memchr(raw, '"', rest);
      if (quote != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(quote) - raw);
        // With an escaped quote, as in `a\"b`, the first quote found is not the end of the key,
        // but the backslash then lies before it and sends the key to the unescaping path.
        if (std::memchr(raw, '\\', length) == nullptr) {
          push_text_string(raw, length);
          return true;
        }
      }
    }
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    push_arena_string(key);
    return true;
  }

  // `data` must lie inside the text that starts at base_. Storing the offset rather than the
  // pointer keeps the node valid if the document's buffer changes its address.
  void push_text_string(const char* data, std::size_t length) {
    tape_.push_back({JsonKind::string, false, 0, static_cast<std::uint64_t>(data - base_), length});
  }

  void push_arena_string(std::string_view text) {
    // At most the text's size in all: room for it once, touched only as it is written.
    if (arena_.capacity() == 0) arena_.reserve(text_size_);
    // The offset is the arena's size before the append, so the node has to be made first.
    tape_.push_back({JsonKind::string, true, 0, arena_.size(), text.size()});
    arena_.append(text);
  }

  // The document's raw_json_token returns a result that can carry an error, a value's returns a
  // plain view; wrapping both in simdjson_result lets one line serve either.
  template <class V>
  bool token_of(V& value, std::string_view& token) {
    return !simdjson::simdjson_result<std::string_view>(value.raw_json_token()).get(token);
  }

  template <class V>
  bool string(V& value) {
    std::string_view token;
    if (!token_of(value, token)) return false;
    token = trimmed(token);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
      const std::string_view inner = token.substr(1, token.size() - 2);
      // A token with no inner quote or backslash needs no unescaping, so its bytes are the
      // string's value. Anything else goes to get_string below.
      if (std::memchr(inner.data(), '\\', inner.size()) == nullptr &&
          std::memchr(inner.data(), '"', inner.size()) == nullptr) {
        // Has simdjson take the value as a string and report an error if it can't; the result is
        // otherwise unused, since `inner` already bounds the same bytes.
        od::raw_json_string raw;
        if (value.get_raw_json_string().get(raw)) return false;
        push_text_string(inner.data(), inner.size());
        return true;
      }
    }
    std::string_view text;
    if (value.get_string().get(text)) return false;
    // The unescaped text lies in the parser's own buffer, which the next parse on this thread
    // reuses, so it must be copied into the arena.
    push_arena_string(text);
    return true;
  }

  // The fast parser steps past the number, but its value is read from the text here: its own
  // reading of numbers with more than 19 digits can be far off. from_chars rounds correctly, as
  // nlohmann's strtod does. Whatever does not fit is left to nlohmann: integers beyond 64 bits
  // become doubles there, doubles out of range an error (or 0 when tiny).
  template <class V>
  bool number(V& value) {
    std::string_view token;
    if (!token_of(value, token)) return false;
    token = trimmed(token);
    bool integer = false;
    if (!json_number_shape(token, integer)) return false;
    if (!integer) {
      double d;
      if (!read_whole(token, d)) return false;
      // The bits go into the integer field unchanged and floating() turns them back: 1.0 is stored
      // as 0x3FF0000000000000.
      tape_.push_back({JsonKind::floating, false, 0, std::bit_cast<std::uint64_t>(d), 0});
    } else if (token.front() == '-') {
      // A minus sign makes nlohmann's signed kind, "-0" included.
      std::int64_t i;
      if (!read_whole(token, i)) return false;
      tape_.push_back({JsonKind::integer, false, 0, static_cast<std::uint64_t>(i), 0});
    } else {
      std::uint64_t u;
      if (!read_whole(token, u)) return false;
      tape_.push_back({JsonKind::unsigned_integer, false, 0, u, 0});
    }
    return true;
  }

  std::vector<JsonNode>& tape_;
  std::string& arena_;
  const char* base_;
  std::size_t text_size_;
};

namespace {

// A scalar alone is left to nlohmann: the fast parser lets some bytes after one pass ("false"
// and a control character). Bodies and messages are objects.
bool fast_parse(std::string_view text, std::size_t allocated, JsonBuilder& builder) {
  // One parser per thread, so its buffers are reused between calls. `parsed` points into them, so
  // no second parse may start on this thread until the builder has finished.
  thread_local od::parser parser;
  od::document parsed;
  bool ok = false;
  if (!parser.iterate(text.data(), text.size(), allocated).get(parsed)) {
    od::json_type type;
    ok = !parsed.type().get(type) &&
         (type == od::json_type::object || type == od::json_type::array) &&
         builder.value(parsed, 0) &&
         // Anything but whitespace after the value: nlohmann reports it.
         parsed.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }
  // Must come after `ok` is settled, because replacing the parser frees the buffers that `parsed`
  // reads from.
  if (parser.capacity() > kKeptCapacity) parser = od::parser{};
  return ok;
}

// Appends an nlohmann value in the layout JsonBuilder produces, except that every string and key
// goes to the arena, since the resulting document has no source text to point into.
void add(std::vector<JsonNode>& tape, std::string& arena, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      tape.push_back({});
      return;
    case Json::value_t::boolean:
      tape.push_back({JsonKind::boolean, false, 0, value.get<bool>() ? 1u : 0u, 0});
      return;
    case Json::value_t::number_integer:
      // The cast keeps the two's complement bits, so -1 is stored as 18446744073709551615; the
      // node's kind tells readers to treat it as signed.
      tape.push_back(
          {JsonKind::integer, false, 0, static_cast<std::uint64_t>(value.get<std::int64_t>()), 0});
      return;
    case Json::value_t::number_unsigned:
      tape.push_back({JsonKind::unsigned_integer, false, 0, value.get<std::uint64_t>(), 0});
      return;
    case Json::value_t::number_float:
      tape.push_back(
          {JsonKind::floating, false, 0, std::bit_cast<std::uint64_t>(value.get<double>()), 0});
      return;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      tape.push_back({JsonKind::string, true, 0, arena.size(), s.size()});
      arena += s;
      return;
    }
    case Json::value_t::binary: {
      // Not made by any parser; kept as nlohmann writes it out, an object.
      tape.push_back({JsonKind::object, false, 0, 1, 0});
      return;
    }
    case Json::value_t::array: {
      const std::size_t at = tape.size();
      tape.push_back({JsonKind::array, false, static_cast<std::uint32_t>(value.size()), 0, 0});
      for (const auto& item : value) add(tape, arena, item);
      // Filled in after the elements, when their number of nodes is known; `at` stays right even
      // if the tape was reallocated meanwhile.
      tape[at].a = tape.size() - at;
      return;
    }
    case Json::value_t::object: {
      const std::size_t at = tape.size();
      tape.push_back({JsonKind::object, false, static_cast<std::uint32_t>(value.size()), 0, 0});
      for (const auto& [key, item] : value.items()) {
        tape.push_back({JsonKind::string, true, 0, arena.size(), key.size()});
        arena += key;
        add(tape, arena, item);
      }
      tape[at].a = tape.size() - at;
      return;
    }
  }
}

}  // namespace

JsonDocument::JsonDocument(const Json& value) {
  // An empty object leaves the tape empty, the same form parse gives "{}"; root() supplies the
  // node for it.
  if (value.is_object() && value.empty()) return;
  add(tape_, arena_, value);
}

std::expected<JsonDocument, std::string> JsonDocument::parse(BodyBuffer body) {
  if (body.text() == "{}") return JsonDocument();
  // Has to happen before the view and the builder's base are taken, because growing the buffer may
  // move the bytes they point to.
  if (body.capacity() - body.size() < kJsonPadding) body.reserve(body.size() + kJsonPadding);
  JsonDocument doc;
  doc.text_ = std::move(body);
  const std::string_view text = doc.text_.text();
  JsonBuilder builder(doc, text.data(), text.size());
  if (fast_parse(text, doc.text_.capacity(), builder)) return doc;
  // `text` still views doc.text_, so `doc` must live until this parse is done. Its partly filled
  // tape is then discarded with it, and the returned document is built from the value alone.
  auto value = parse_json_reference(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return JsonDocument(*value);
}

std::expected<JsonDocument, std::string> JsonDocument::parse(std::string_view text) {
  if (text == "{}") return JsonDocument();
  return parse(
      BodyBuffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// Parses in place without taking the text over. `allocated` is the number of readable bytes from
// text.data(), padding included. After a fast parse, unescaped strings still refer to the caller's
// memory, which must outlive the document; with too little padding the owning parse is used
// instead.
std::expected<JsonDocument, std::string> JsonDocument::parse_unowned(std::string_view text,
                                                                     std::size_t allocated) {
  if (allocated < text.size() + kJsonPadding) return parse(text);
  JsonDocument doc;
  doc.external_ = text.data();
  JsonBuilder builder(doc, text.data(), text.size());
  if (fast_parse(text, allocated, builder)) return doc;
  auto value = parse_json_reference(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return JsonDocument(*value);
}

JsonValue JsonDocument::root() const noexcept {
  if (tape_.empty()) return JsonValue(*this, kEmptyObject);
  return JsonValue(*this, tape_[root_]);
}

// `value` must come from this same document, since its index is found by subtracting node
// addresses. With an empty tape the root is the shared kEmptyObject, which lies outside the tape,
// so there is nothing to select.
void JsonDocument::set_root(const JsonValue& value) noexcept {
  if (tape_.empty()) return;
  root_ = static_cast<std::size_t>(&value.node() - tape_.data());
}

double JsonValue::floating() const noexcept { return std::bit_cast<double>(node_->a); }

// The view borrows from the arena or the text, so it is valid only as long as that storage stays
// in place.
std::string_view JsonValue::string() const noexcept {
  const char* base = node_->in_arena ? doc_->arena_base() : doc_->text_base();
  return {base + node_->a, static_cast<std::size_t>(node_->b)};
}

// A linear scan over the key nodes; nullopt for a missing key or a value that isn't an object. In
// `{"a":[1,2],"b":3}` the first key is at node 1 and its array at 2 with span 3, so the step is 1
// + 3 and lands on "b" at node 5.
std::optional<JsonValue> JsonValue::find(std::string_view key) const noexcept {
  if (!is_object()) return std::nullopt;
  std::optional<JsonValue> found;
  const JsonNode* node = node_ + 1;
  for (std::uint32_t i = 0; i < node_->count; ++i) {
    // A repeated key: the last one wins, as in nlohmann's value.
    if (node->b == key.size() && JsonValue(*doc_, *node).string() == key)
      found.emplace(*doc_, node[1]);
    node += 1 + span(node[1]);
  }
  return found;
}

// A value that isn't an array gives an empty range. For `[1,2]` the span is 3, so the range runs
// from node 1 up to, but not including, node 3.
JsonValue::Items JsonValue::items() const noexcept {
  if (!is_array()) return Items(*doc_, node_, node_);
  return Items(*doc_, node_ + 1, node_ + node_->a);
}

// Rebuilds an nlohmann tree that owns its strings and keeps signed, unsigned and floating numbers
// apart.
Json JsonValue::to_json() const {
  switch (kind()) {
    case JsonKind::null:
      return nullptr;
    case JsonKind::boolean:
      return boolean();
    case JsonKind::integer:
      return integer();
    case JsonKind::unsigned_integer:
      return unsigned_integer();
    case JsonKind::floating:
      return floating();
    case JsonKind::string:
      return std::string(string());
    case JsonKind::array: {
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(size());
      for (const JsonValue item : this->items()) items.push_back(item.to_json());
      return out;
    }
    case JsonKind::object: {
      Json out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      for_each_member([&](const JsonMember& m) {
        // Overwrites an earlier member of the same name, so the result agrees with find() on
        // repeated keys.
        members.insert_or_assign(std::string(m.key), m.value.to_json());
      });
      return out;
    }
  }
  return nullptr;
}

// The three numeric kinds share one word, as in nlohmann's own type_name, so a message doesn't
// depend on how a number was written.
const char* JsonValue::type_name() const noexcept {
  switch (kind()) {
    case JsonKind::null:
      return "null";
    case JsonKind::boolean:
      return "boolean";
    case JsonKind::integer:
    case JsonKind::unsigned_integer:
    case JsonKind::floating:
      return "number";
    case JsonKind::string:
      return "string";
    case JsonKind::array:
      return "array";
    case JsonKind::object:
      return "object";
  }
  return "null";
}

}  // namespace bridge
