// The two halves of url::parse, reachable one at a time so that tests can hold the one-pass
// fast path against the full state machine on any input. url::parse tries the fast path and
// falls back to the state machine; nothing else should call these.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "url/url.h"

namespace url::testing {

// The full state machine alone, whatever the input.
std::expected<Url, ParseError> parse_with_state_machine(std::string_view input,
                                                        const Url* base = nullptr);

// The fast path alone: nullopt where it leaves the input to the state machine (every input
// that fails among them).
std::optional<Url> parse_with_fast_path(std::string_view input, const Url* base = nullptr);

}  // namespace url::testing
