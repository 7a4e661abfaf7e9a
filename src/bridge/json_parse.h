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

namespace bridge {

// Bytes the fast parser may read past the end of the text. A buffer that already has this
// much room allocated after the text (a vector or string with the capacity) is parsed where it
// is; otherwise the text is first copied into a padded buffer. Code that reads a request body
// should reserve size + kJsonPadding before filling it.
inline constexpr std::size_t kJsonPadding = 64;

// `allocated`: the bytes readable from text.data(), at least text.size(); pass the buffer's
// capacity when it has kJsonPadding to spare. The error is nlohmann's message without its
// "[json.exception...] " prefix.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text,
                                                      std::size_t allocated = 0);

// Whether nlohmann would parse the text, decided by the fast parser where it can.
bool json_text_is_valid(std::string_view text);

// The parse above with the nesting check and the fallback parser only: the behaviour before
// the fast parser, for comparison in tests and benchmarks.
std::expected<nlohmann::json, std::string> parse_json_reference(std::string_view text);

}  // namespace bridge
