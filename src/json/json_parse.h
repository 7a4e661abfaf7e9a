// JSON texts from pages, parsed into nlohmann values. A fast parser does the work; whenever it
// refuses a text, nlohmann's own parser runs instead, so what is accepted and every error text
// are exactly nlohmann's, with one addition: arrays and objects nested deeper than
// kMaxJsonNesting are refused with json_nesting_error's text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_engine {

// Bytes the fast parser may read past the end of the text. A body buffer that already has this
// much room after the text is parsed into a document where it is (JsonDocument::parse);
// otherwise it is first grown. Code that reads a request body should reserve
// size + kJsonPadding before filling it.
inline constexpr std::size_t kJsonPadding = 64;

// The text parsed into a document (a copy of it is taken) and converted to an nlohmann value,
// for callers that want one. The error is nlohmann's message without its
// "[json.exception...] " prefix.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Whether nlohmann would parse the text, decided by the fast parser where it can.
bool json_text_is_valid(std::string_view text);

// The parse above with the nesting check and the fallback parser only: the behaviour before
// the fast parser, for comparison in tests and benchmarks.
std::expected<nlohmann::json, std::string> parse_json_reference(std::string_view text);

}  // namespace json_engine
