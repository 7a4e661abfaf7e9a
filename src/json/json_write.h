// Compact JSON text, byte for byte what nlohmann's dump() writes, with strings escaped by a
// scan that copies the runs between escapes in bulk.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_document.h"

namespace json_engine {

// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown about.
std::string to_json_text(const nlohmann::json& value);

// What a string that is not valid UTF-8 becomes: nlohmann's U+FFFD replacement, or a failure
// with nlohmann's message ("invalid UTF-8 byte at index 1: 0xFF").
enum class InvalidUtf8 { replace, fail };

std::expected<void, std::string> append_json(std::string& out, const nlohmann::json& value,
                                             InvalidUtf8 invalid);

// A value of a parsed document, compact, with object members in the order the text gave them
// (numbers and strings written as dump() writes them). A repeated key keeps its first place and
// its last value, as a page's JSON.parse reads it.
std::expected<void, std::string> append_json(std::string& out, const JsonValue& value,
                                             InvalidUtf8 invalid);

// `text` as a JSON string literal.
std::expected<void, std::string> append_json_string(std::string& out, std::string_view text,
                                                    InvalidUtf8 invalid);
std::expected<std::string, std::string> json_string_text(std::string_view text,
                                                         InvalidUtf8 invalid);
// Turns `text`, a '"' and then a string's own bytes, into that string's JSON literal, in place:
// where nothing needs escaping (the usual case) a long string is not copied again.
std::expected<void, std::string> finish_json_string(std::string& text, InvalidUtf8 invalid);

}  // namespace json_engine
