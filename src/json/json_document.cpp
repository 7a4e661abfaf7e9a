#include "json/json_document.h"

#include <emmintrin.h>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "json/json_nesting.h"
#include "json/json_parse.h"

namespace json_engine {

namespace od = simdjson::ondemand;
using Json = nlohmann::json;

namespace {

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);
static_assert(BodyBuffer::kSlack >= kJsonPadding);

// A parser's buffers grow to the largest text it has seen; one that grew past this is let go
// after the parse rather than kept for the life of the thread.
constexpr std::size_t kKeptCapacity = std::size_t{2} << 20;

const JsonNode kEmptyObject{JsonKind::object, false, 0, 1, 0};

// Appends to the arena, growing it in steps.
void append(BodyBuffer& arena, std::string_view text) {
  if (arena.spare().size() < text.size())
    arena.reserve(std::max(arena.next_capacity(), arena.size() + text.size()));
  if (!text.empty()) std::memcpy(arena.spare().data(), text.data(), text.size());
  arena.commit(text.size());
}

// The first quote or backslash from p on, or nullptr before `end`. Sixteen bytes at a time:
// the text has room after it, so a block may run past the end.
[[gnu::always_inline]] inline unsigned quote_or_backslash_mask(const char* at,
                                                               const char* end) noexcept {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
  auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
  if (end - at < 16) mask &= (1u << (end - at)) - 1;
  return mask;
}

[[gnu::noinline]] const char* find_quote_or_backslash_after(const char* p,
                                                            const char* end) noexcept {
  for (const char* at = p; at < end; at += 16) {
    if (const unsigned mask = quote_or_backslash_mask(at, end)) return at + std::countr_zero(mask);
    // A long string: the library's scan is faster.
    if (at - p >= 64) {
      const auto rest = static_cast<std::size_t>(end - at);
      const void* quote = std::memchr(at, '"', rest);
      const auto until =
          quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - at) : rest;
      if (const void* slash = std::memchr(at, '\\', until)) return static_cast<const char*>(slash);
      return static_cast<const char*>(quote);
    }
  }
  return nullptr;
}

[[gnu::always_inline]] inline const char* find_quote_or_backslash(const char* p,
                                                                  const char* end) noexcept {
  if (p >= end) return nullptr;
  if (const unsigned mask = quote_or_backslash_mask(p, end)) return p + std::countr_zero(mask);
  return find_quote_or_backslash_after(p + 16, end);
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `token` is a JSON number with a fraction or an exponent.
bool is_float_number(const char* p, const char* end) noexcept {
  if (p != end && *p == '-') ++p;
  if (p != end && *p == '0') {
    ++p;
  } else {
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  bool fraction_or_exponent = false;
  if (p != end && *p == '.') {
    if (++p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
    fraction_or_exponent = true;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
    fraction_or_exponent = true;
  }
  return p == end && fraction_or_exponent;
}

template <class T>
bool read_whole(std::string_view token, T& out) noexcept {
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
  return error == std::errc{} && end == token.data() + token.size();
}

}  // namespace

// Fills a document's tape in one pass over the structural characters the fast parser's first
// stage finds (brackets, colons, commas, the start of every string and scalar); that stage has
// checked the UTF-8, the strings' extent and their unescaped characters. Every step returns
// false where the text is not plain JSON or where the reading could differ from nlohmann's;
// the caller then parses again with nlohmann, which gives the value or the error text.
class JsonBuilder {
 public:
  // Parses the text into the document; false where nlohmann is to parse it instead.
  static bool run(std::string_view text, JsonDocument& doc);

  // `nodes`: room for one node per structural character, the most a text can need.
  JsonBuilder(const simdjson::internal::dom_parser_implementation& stage, std::string_view text,
              JsonNode* nodes, BodyBuffer& arena)
      : parser_(stage),
        arena_(arena),
        text_(text.data()),
        text_end_(text.data() + text.size()),
        at_(stage.structural_indexes.get()),
        last_(stage.structural_indexes.get() + stage.n_structural_indexes),
        first_node_(nodes),
        out_(nodes) {}

  // The whole text: one object or array (a scalar alone is left to nlohmann, whose rules for
  // what may follow one differ) and nothing after it. Returns the nodes written, or 0.
  std::size_t document() {
    if (at_ == last_) return 0;
    const char c = text_[*at_];
    if (c != '{' && c != '[') return 0;
    if (!(c == '{' ? object(1) : array(1)) || at_ != last_) return 0;
    return static_cast<std::size_t>(out_ - first_node_);
  }

 private:
  // The state lives in pointers: the node stores (integers) cannot alias them, so the
  // compiler keeps them in registers.
  char next() const noexcept { return text_[*at_]; }

  // The end of the current structural: the start of the next one, or the text's end.
  const char* token_end() const noexcept { return text_ + at_[1]; }

  static bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // The current structural's bytes, without the whitespace before the next one.
  std::string_view token() const noexcept {
    const char* from = text_ + *at_;
    const char* to = token_end();
    while (to > from && is_space(to[-1])) --to;
    return {from, static_cast<std::size_t>(to - from)};
  }

  // Whether only whitespace lies from p to the next structural.
  bool space_to_next(const char* p) const noexcept {
    for (const char* end = token_end(); p < end; ++p)
      if (!is_space(*p)) return false;
    return true;
  }

  void push(const JsonNode& node) noexcept { *out_++ = node; }

  // One value at the current structural; `depth`: the containers around it.
  [[gnu::always_inline]] bool value(std::size_t depth) {
    switch (next()) {
      case '{':
        return depth < kMaxJsonNesting && object(depth + 1);
      case '[':
        return depth < kMaxJsonNesting && array(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true", {JsonKind::boolean, false, 0, 1, 0});
      case 'f':
        return literal("false", {JsonKind::boolean, false, 0, 0, 0});
      case 'n':
        return literal("null", {JsonKind::null, false, 0, 0, 0});
      case '\0':
        return false;
      default:
        return number();
    }
  }

  [[gnu::always_inline]] bool literal(std::string_view word, const JsonNode& node) {
    const char* p = text_ + *at_;
    if (std::memcmp(p, word.data(), word.size()) != 0 || !space_to_next(p + word.size()))
      return false;
    push(node);
    ++at_;
    return true;
  }

  bool array(std::size_t depth) {
    JsonNode* head = out_;
    push({JsonKind::array, false, 0, 0, 0});
    ++at_;
    std::uint32_t count = 0;
    if (next() == ']') {
      ++at_;
    } else {
      for (;;) {
        if (!value(depth)) return false;
        ++count;
        const char c = next();
        ++at_;
        if (c == ']') break;
        if (c != ',') return false;
      }
    }
    head->count = count;
    head->a = static_cast<std::uint64_t>(out_ - head);
    return true;
  }

  bool object(std::size_t depth) {
    JsonNode* head = out_;
    push({JsonKind::object, false, 0, 0, 0});
    ++at_;
    std::uint32_t count = 0;
    if (next() == '}') {
      ++at_;
    } else {
      for (;;) {
        if (next() != '"' || !string()) return false;
        if (next() != ':') return false;
        ++at_;
        if (!value(depth)) return false;
        ++count;
        const char c = next();
        ++at_;
        if (c == '}') break;
        if (c != ',') return false;
      }
    }
    head->count = count;
    head->a = static_cast<std::uint64_t>(out_ - head);
    return true;
  }

  [[gnu::always_inline]] bool string() {
    const char* inner = text_ + *at_ + 1;
    const char* stop = find_quote_or_backslash(inner, text_end_);
    if (stop == nullptr) return false;
    if (*stop == '"') {
      // No escape: the first quote closes the string, which is read where it lies.
      if (!space_to_next(stop + 1)) return false;
      push({JsonKind::string, false, 0, static_cast<std::uint64_t>(inner - text_),
            static_cast<std::uint64_t>(stop - inner)});
    } else {
      const std::string_view t = token();
      if (t.size() < 2 || t.back() != '"') return false;
      // Unescaped once into the arena, which has room for the whole text: the first stage's
      // string parser writes in blocks and needs some past the end.
      if (arena_.capacity() == 0)
        arena_.reserve(static_cast<std::size_t>(text_end_ - text_) + kJsonPadding);
      auto* to = arena_.spare().data();
      auto* end = parser_.parse_string(reinterpret_cast<const std::uint8_t*>(inner), to);
      if (end == nullptr) return false;
      const auto written = static_cast<std::size_t>(end - to);
      push({JsonKind::string, true, 0, arena_.size(), written});
      arena_.commit(written);
    }
    ++at_;
    return true;
  }

  // Read from the text as nlohmann reads it: integers written without a minus sign are
  // unsigned, with one signed ("-0" too), anything with a fraction or an exponent a double
  // (rounded correctly, as nlohmann's strtod does). What does not fit is left to nlohmann:
  // integers beyond 64 bits become doubles there, doubles out of range an error (or 0 when
  // tiny).
  [[gnu::always_inline]] bool number() {
    const char* p = text_ + *at_;
    const char* end = token_end();
    const bool negative = *p == '-';
    const char* digits = negative ? p + 1 : p;
    const char* q = digits;
    std::uint64_t v = 0;
    for (; q < end; ++q) {
      const auto d = static_cast<unsigned>(*q - '0');
      if (d > 9) break;
      v = v * 10 + d;
    }
    const auto length = q - digits;
    if (length == 0 || (*digits == '0' && length > 1)) return false;
    if (length > 19) return slow_number(negative);
    if (q == end || is_space(*q)) {
      // Up to 19 digits: fits in 64 bits.
      if (!space_to_next(q)) return false;
      if (!negative) {
        push({JsonKind::unsigned_integer, false, 0, v, 0});
      } else {
        if (v > (std::uint64_t{1} << 63)) return false;
        push({JsonKind::integer, false, 0, std::uint64_t{0} - v, 0});
      }
      ++at_;
      return true;
    }
    // A fraction or an exponent. With at most 15 significant digits and a power of ten up to
    // 22 the double is computed exactly: both factors are exact doubles, so the one rounding
    // is the correct one. Anything else is read by from_chars.
    int significant = v == 0 ? 0 : static_cast<int>(length);
    if (significant > 15) return slow_number(negative);
    int exponent = 0;
    if (*q == '.') {
      ++q;
      const char* fraction = q;
      for (; q < end; ++q) {
        const auto d = static_cast<unsigned>(*q - '0');
        if (d > 9) break;
        v = v * 10 + d;
        if (v != 0 && ++significant > 15) return slow_number(negative);
        --exponent;
      }
      if (q == fraction) return false;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
      ++q;
      bool minus = false;
      if (q < end && (*q == '+' || *q == '-')) minus = *q++ == '-';
      const char* power = q;
      int e = 0;
      for (; q < end; ++q) {
        const auto d = static_cast<unsigned>(*q - '0');
        if (d > 9) break;
        if (e < 1000) e = e * 10 + static_cast<int>(d);
      }
      if (q == power) return false;
      exponent += minus ? -e : e;
    }
    if (q < end && !is_space(*q)) return false;
    if (!space_to_next(q)) return false;
    if (exponent < -22 || exponent > 22) return slow_number(negative);
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double d = static_cast<double>(v);
    d = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
    push({JsonKind::floating, false, 0, std::bit_cast<std::uint64_t>(negative ? -d : d), 0});
    ++at_;
    return true;
  }

  // A number with many digits or a large power of ten, read by from_chars.
  bool slow_number(bool negative) {
    const std::string_view t = token();
    double d;
    if (is_float_number(t.data(), t.data() + t.size())) {
      if (!read_whole(t, d)) return false;
      push({JsonKind::floating, false, 0, std::bit_cast<std::uint64_t>(d), 0});
    } else if (!negative) {
      // Twenty digits or more, no fraction: 64 bits may still hold it.
      std::uint64_t u;
      if (!read_whole(t, u)) return false;
      push({JsonKind::unsigned_integer, false, 0, u, 0});
    } else {
      return false;
    }
    ++at_;
    return true;
  }

  const simdjson::internal::dom_parser_implementation& parser_;
  BodyBuffer& arena_;
  const char* text_;
  const char* text_end_;
  const std::uint32_t* at_;
  const std::uint32_t* last_;
  JsonNode* first_node_;
  JsonNode* out_;
};

// The first stage runs through the library's implementation object (its public interface for
// parsers of one's own); the structural indexes it leaves are read by the builder.
bool JsonBuilder::run(std::string_view text, JsonDocument& doc) {
  using Stage = simdjson::internal::dom_parser_implementation;
  thread_local std::unique_ptr<Stage> stage;
  if (text.size() > 0xFFFFFFFFu - simdjson::SIMDJSON_PADDING) return false;
  if (!stage || stage->capacity() < text.size()) {
    stage.reset();
    const std::size_t capacity = std::max<std::size_t>(text.size(), 4096);
    if (simdjson::get_active_implementation()->create_dom_parser_implementation(
            capacity, simdjson::DEFAULT_MAX_DEPTH, stage) != simdjson::SUCCESS) {
      stage.reset();
      return false;
    }
  }
  bool ok = false;
  if (stage->stage1(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                    simdjson::stage1_mode::regular) == simdjson::SUCCESS) {
    // One node per structural character at most. Past the last structural the builder finds
    // the text's end, and there a NUL (the body's own room): no step needs a bounds check.
    const std::size_t count = stage->n_structural_indexes;
    stage->structural_indexes[count] = static_cast<std::uint32_t>(text.size());
    stage->structural_indexes[count + 1] = static_cast<std::uint32_t>(text.size());
    doc.text_.data()[text.size()] = 0;
    auto nodes = std::make_unique_for_overwrite<JsonNode[]>(std::max<std::size_t>(count, 1));
    const std::size_t written = JsonBuilder(*stage, text, nodes.get(), doc.arena_).document();
    if (written != 0) {
      doc.tape_ = JsonTape(std::move(nodes), written);
      ok = true;
    }
  }
  if (stage->capacity() > kKeptCapacity) stage.reset();
  return ok;
}

namespace {

void add(std::vector<JsonNode>& tape, BodyBuffer& arena, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      tape.push_back({});
      return;
    case Json::value_t::boolean:
      tape.push_back({JsonKind::boolean, false, 0, value.get<bool>() ? 1u : 0u, 0});
      return;
    case Json::value_t::number_integer:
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
      append(arena, s);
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
      tape[at].a = tape.size() - at;
      return;
    }
    case Json::value_t::object: {
      const std::size_t at = tape.size();
      tape.push_back({JsonKind::object, false, static_cast<std::uint32_t>(value.size()), 0, 0});
      for (const auto& [key, item] : value.items()) {
        tape.push_back({JsonKind::string, true, 0, arena.size(), key.size()});
        append(arena, key);
        add(tape, arena, item);
      }
      tape[at].a = tape.size() - at;
      return;
    }
  }
}

}  // namespace

JsonDocument::JsonDocument(const Json& value) {
  if (value.is_object() && value.empty()) return;
  std::vector<JsonNode> nodes;
  add(nodes, arena_, value);
  auto copy = std::make_unique_for_overwrite<JsonNode[]>(nodes.size());
  std::copy(nodes.begin(), nodes.end(), copy.get());
  tape_ = JsonTape(std::move(copy), nodes.size());
}

std::expected<JsonDocument, std::string> JsonDocument::parse(BodyBuffer body) {
  if (body.text() == "{}") return JsonDocument();
  if (body.capacity() - body.size() < kJsonPadding) body.reserve(body.size() + kJsonPadding);
  JsonDocument doc;
  doc.text_ = std::move(body);
  const std::string_view text = doc.text_.text();
  if (JsonBuilder::run(text, doc)) return doc;
  auto value = parse_json_reference(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return JsonDocument(*value);
}

std::expected<JsonDocument, std::string> JsonDocument::parse(std::string_view text) {
  if (text == "{}") return JsonDocument();
  return parse(
      BodyBuffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

JsonTape::JsonTape(const JsonTape& other) : size_(other.size_) {
  if (size_ == 0) return;
  nodes_ = std::make_unique_for_overwrite<JsonNode[]>(size_);
  std::copy(other.nodes_.get(), other.nodes_.get() + size_, nodes_.get());
}

JsonValue JsonDocument::root() const noexcept {
  if (tape_.empty()) return JsonValue(*this, kEmptyObject);
  return JsonValue(*this, tape_.data()[root_]);
}

void JsonDocument::set_root(const JsonValue& value) noexcept {
  if (tape_.empty()) return;
  root_ = static_cast<std::size_t>(&value.node() - tape_.data());
}

double JsonValue::floating() const noexcept { return std::bit_cast<double>(node_->a); }

std::string_view JsonValue::string() const noexcept {
  const char* base = node_->in_arena ? doc_->arena_base() : doc_->text_base();
  return {base + node_->a, static_cast<std::size_t>(node_->b)};
}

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

JsonValue::Items JsonValue::items() const noexcept {
  if (!is_array()) return Items(*doc_, node_, node_);
  return Items(*doc_, node_ + 1, node_ + node_->a);
}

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
        members.insert_or_assign(std::string(m.key), m.value.to_json());
      });
      return out;
    }
  }
  return nullptr;
}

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

}  // namespace json_engine
