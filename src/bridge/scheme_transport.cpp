#include "bridge/scheme_transport.h"

#include <array>

#include "json/json_parse.h"
#include "json/numeric.h"
#include "url/utf8.h"

namespace bridge {

namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The array holds four entries and the index is not tested here, so a builder may add at most
// four. scheme_reply_response() uses them all: content type, Shell-Response and the two
// access-control headers, 1 + 1 + 2 = 4.
void add_header(SchemeResponse& response, const char* name, const char* value) noexcept {
  response.headers[response.header_count++] = {name, value};
}

void set_content_type(SchemeResponse& response, const char* type) noexcept {
  add_header(response, "Content-Type", type);
  response.content_type = type;
}

// A browser lets a cross-origin script read only a few basic response headers unless others are
// exposed, so without the second line such a page could not read Shell-Response.
void add_access_control(SchemeResponse& response) noexcept {
  add_header(response, "access-control-allow-origin", "*");
  add_header(response, "access-control-expose-headers", "Shell-Response");
}

// Reads one of the two callback-id headers with its three texts.
std::expected<std::uint32_t, std::string> callback_header(HeaderValue value, std::string_view name,
                                                          std::string_view label) {
  if (!value) return std::unexpected("missing " + std::string(name) + " header");
  if (!json_engine::is_visible_ascii(*value)) {
    return std::unexpected("Shell " + std::string(label) + " header value must be a string");
  }
  auto id = json_engine::parse_u32_decimal(*value);
  if (!id) {
    return std::unexpected("Shell " + std::string(label) +
                           " header value must be a numeric string");
  }
  return *id;
}

// Nearly every request of a page carries the same Origin.
std::expected<url::Url, url::ParseError> origin_url(std::string_view text) {
  // One per thread, so no lock is needed. The result is returned by value, and the caller can move
  // from it without disturbing what is kept here.
  thread_local url::LastParsed last;
  return last.parse(text);
}

}  // namespace

// Decoding is a single pass, so a percent sign that comes out of it is not decoded again: %2541
// becomes %41.
std::string percent_decode_lossy(std::string_view text) {
  // The usual identifier has nothing to decode or replace.
  if (text.find('%') == std::string_view::npos && url::detail::is_ascii(text)) {
    return std::string(text);
  }
  // Decoded in place of a buffer of the input's size: the output is never longer.
  std::string raw(text.size(), '\0');
  char* out = raw.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing %4 stays as it is. %3A gives 3 * 16 + 10
    // = 58, a colon.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        *out++ = static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    *out++ = text[i];
  }
  raw.resize(static_cast<std::size_t>(out - raw.data()));
  if (url::detail::is_ascii(raw)) return raw;
  return url::detail::replace_invalid_utf8(raw);
}

std::optional<std::string> media_type_essence(std::string_view value) {
  const std::size_t semi = value.find(';');
  std::string_view essence = trim_ows(value.substr(0, semi));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view type = essence.substr(0, slash), subtype = essence.substr(slash + 1);
  if (!json_engine::is_http_token(type) || !json_engine::is_http_token(subtype))
    return std::nullopt;
  // Parameters: name=value pairs, the value a token or a quoted string.
  std::string_view rest = semi == std::string_view::npos ? std::string_view{} : value.substr(semi);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // ';'
    rest = trim_ows(rest);
    if (rest.empty()) break;
    const std::size_t eq = rest.find('=');
    if (eq == 0 || eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = rest.substr(0, eq);
    if (!json_engine::is_http_token(name)) return std::nullopt;
    rest.remove_prefix(eq + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::size_t k = 1;
      for (; k < rest.size() && rest[k] != '"'; ++k)
        if (rest[k] == '\\') ++k;
      if (k >= rest.size()) return std::nullopt;
      rest.remove_prefix(k + 1);
    } else {
      std::size_t k = 0;
      while (k < rest.size() && json_engine::is_http_token_char(rest[k])) ++k;
      if (k == 0) return std::nullopt;
      rest.remove_prefix(k);
    }
    rest = trim_ows(rest);
    if (!rest.empty() && rest.front() != ';') return std::nullopt;
  }
  std::string out = ascii_lower(type);
  out.push_back('/');
  out += ascii_lower(subtype);
  return out;
}

std::expected<Request, std::string> parse_scheme_request(std::string_view path,
                                                         HeaderSource headers,
                                                         json_engine::BodyBuffer body) {
  Request request;
  if (path.starts_with('/')) path.remove_prefix(1);
  request.identifier = percent_decode_lossy(path);

  // Only a bare type with no parameters selects a body format: anything else is reported
  // as not implemented, with the header as the page wrote it.
  std::string_view content_type = "application/octet-stream";
  std::optional<std::string> essence;
  bool bare_type = true;
  // All five in one pass over the engine's headers; checked below in their fixed order.
  static constexpr std::array<std::string_view, 5> kNames = {
      "Content-Type", "Shell-Invoke-Key", "Origin", "Shell-Callback", "Shell-Error"};
  std::array<HeaderValue, kNames.size()> found;
  headers.find_each(kNames, found);
  const HeaderValue value = found[0];
  if (value && *value == "application/json") {
    content_type = *value;  // what the page's own scripts send: nothing to work out
  } else if (value && json_engine::is_visible_ascii(*value)) {
    essence = media_type_essence(*value);
    if (!essence) return std::unexpected("unknown content type");
    bare_type = trim_ows(*value).size() == essence->size();
    content_type = bare_type ? std::string_view(*essence) : trim_ows(*value);
  }

  if (const HeaderValue key = found[1]; !key) {
    return std::unexpected("missing Shell-Invoke-Key header");
  } else if (!json_engine::is_visible_ascii(*key)) {
    return std::unexpected("Shell invoke key header value must be a string");
  } else {
    request.invoke_key = *key;
  }

  if (const HeaderValue origin = found[2]; !origin) {
    return std::unexpected("missing Origin header");
  } else if (!json_engine::is_visible_ascii(*origin)) {
    return std::unexpected("Origin header value must be a string");
  } else {
    auto parsed = origin_url(*origin);
    if (!parsed) return std::unexpected("Origin header is not a valid URL");
    request.caller_url = std::move(*parsed);
  }

  auto callback = callback_header(found[3], kNames[3], "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  request.callback = *callback;
  auto error = callback_header(found[4], kNames[4], "error");
  if (!error) return std::unexpected(std::move(error.error()));
  request.error = *error;

  if (bare_type && content_type == "application/octet-stream") {
    request.body = std::move(body);
  } else if (bare_type && content_type == "application/json") {
    if (body.empty()) {
      request.body = Body();
    } else {
      // The document keeps the body: its strings are read where they lie.
      auto parsed = json_engine::JsonDocument::parse(std::move(body));
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      request.body = std::move(*parsed);
    }
  } else {
    return std::unexpected("content type " + std::string(content_type) + " is not implemented");
  }
  request.headers = headers.take_map();
  request.engine_headers = std::move(headers);
  return request;
}

std::string_view SchemeResponse::header(std::string_view name) const {
  // Two names are equal when neither sorts before the other, which gives a match without regard to
  // ASCII case.
  for (const SchemeHeader& h : header_list())
    if (!HeaderNameLess{}(h.name, name) && !HeaderNameLess{}(name, h.name)) return h.value;
  return {};
}

std::size_t SchemeResponse::body_size() const {
  return std::visit([](const auto& b) { return b.size(); }, body);
}

SchemeResponse scheme_reply_response(Reply reply) {
  SchemeResponse response;
  response.status = 200;
  if (auto* json = std::get_if<JsonReply>(&reply)) {
    set_content_type(response, "application/json");
    add_header(response, "Shell-Response", "ok");
    response.body = std::move(json->text);
  } else if (auto* bytes = std::get_if<BytesReply>(&reply)) {
    set_content_type(response, "application/octet-stream");
    add_header(response, "Shell-Response", "ok");
    response.body = std::move(bytes->bytes);
  } else {
    set_content_type(response, "application/json");
    add_header(response, "Shell-Response", "error");
    response.body = json_engine::to_json_text(std::get<ErrorReply>(reply).value);
  }
  add_access_control(response);
  return response;
}

SchemeResponse scheme_text_response(unsigned status, std::string text) {
  SchemeResponse response;
  response.status = status;
  set_content_type(response, "text/plain");
  response.body = std::move(text);
  add_access_control(response);
  return response;
}

// No Content-Type is added, so content_type stays null here.
SchemeResponse scheme_options_response() {
  SchemeResponse response;
  response.status = 200;
  add_header(response, "access-control-allow-headers", "*");
  response.body = std::string();
  add_access_control(response);
  return response;
}

SchemeResponse scheme_method_not_allowed_response() {
  return scheme_text_response(405, "only POST and OPTIONS are allowed");
}

}  // namespace bridge
