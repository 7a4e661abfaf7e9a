// The "ipc" URL scheme: parsing a page's POST into a request, and the responses sent back.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/reply_sink.h"
#include "bridge/request.h"

namespace bridge {

inline constexpr std::string_view kSchemeName = "ipc";

// Parses a POST of the scheme in the fixed order of its checks; the error is the text the
// page receives. `path` is the request path as the engine reports it, still percent-encoded:
// one leading "/" is dropped and the rest decoded by percent_decode_lossy() into the command
// identifier. Fills identifier, callback ids, caller URL, body, headers and invoke key; the
// caller adds the labels. A JSON body is parsed where it lies; a raw one stays in its buffer.
// The headers go into the request as they are, for commands that read one.
std::expected<Request, std::string> parse_scheme_request(std::string_view path,
                                                         HeaderSource headers,
                                                         json_engine::BodyBuffer body);

// Each "%" followed by two hex digits becomes that byte, any other "%" stays as it is; the
// bytes are then read as UTF-8, every ill-formed subsequence replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The media type of a Content-Type value in lower case without parameters ("type/subtype"),
// or nullopt when it is not a valid media type.
std::optional<std::string> media_type_essence(std::string_view value);

// One response header. Both texts are literals, so a response allocates nothing but its body.
struct SchemeHeader {
  const char* name;
  const char* value;
};

struct SchemeResponse {
  unsigned status = 200;
  // Content-Type where there is a body, and the two access-control headers that every
  // response of the scheme carries.
  std::array<SchemeHeader, 4> headers{};
  std::size_t header_count = 0;
  const char* content_type = nullptr;  // also among the headers
  std::variant<std::string, Bytes> body;

  std::span<const SchemeHeader> header_list() const noexcept {
    return {headers.data(), header_count};
  }
  std::string_view header(std::string_view name) const;
  std::size_t body_size() const;
};

SchemeResponse scheme_reply_response(Reply reply);
SchemeResponse scheme_text_response(unsigned status, std::string text);  // text/plain
SchemeResponse scheme_options_response();
SchemeResponse scheme_method_not_allowed_response();

}  // namespace bridge
