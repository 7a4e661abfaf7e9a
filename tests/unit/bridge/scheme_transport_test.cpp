/*
 * Checks the transport that carries commands as HTTP-like requests on a custom scheme.
 * parse_scheme_request takes path, headers and body and gives either a request or the text of the
 * first rule broken; the scheme_ response functions build what goes back. Most parsing tests start
 * from a complete set of headers and change one, so an outcome can be traced to that change.
 */
#include "bridge/scheme_transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bridge {
namespace {

// Returns a new map on each call, so a test can change or erase entries without touching another
// case.
Headers good_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", "key"},
          {"Origin", "http://localhost:3000"},
          {"Shell-Callback", "1"},
          {"Shell-Error", "2"}};
}

// Copies byte by byte with no text conversion, so malformed input reaches the parser as written.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Folds both outcomes into one string, which lets a table list accepted and refused values in the
// same column. The default path decodes to plugin:app|version.
std::string parse_error(Headers headers, std::string_view body = "{}",
                        std::string_view path = "/plugin%3Aapp%7Cversion") {
  auto parsed = parse_scheme_request(path, std::move(headers), bytes(body));
  return parsed ? std::string("<ok>") : parsed.error();
}

// Each request gets the URL of its own Origin, whatever came before it on the thread.
TEST(SchemeRequest, OriginOfEachRequestInARun) {
  // The order of the rows matters: an origin is repeated, then differs by scheme alone, then by a
  // trailing slash, and a refused one also comes twice. A result wrongly carried over from the
  // previous request would show up as a mismatch.
  const std::pair<const char*, const char*> run[] = {
      {"http://localhost:3000", "http://localhost:3000/"},
      {"http://localhost:3000", "http://localhost:3000/"},
      {"https://localhost:3000", "https://localhost:3000/"},
      {"http://localhost:3000/", "http://localhost:3000/"},
      {"null", nullptr},
      {"null", nullptr},
      {"HTTP://LOCALHOST:3000", "http://localhost:3000/"},
      {"http://localhost:3000", "http://localhost:3000/"},
  };
  for (const auto& [origin, href] : run) {
    Headers headers = good_headers();
    // Replaces the Origin that good_headers put in.
    headers["Origin"] = origin;
    auto parsed = parse_scheme_request("/x", std::move(headers), bytes("{}"));
    // A null href marks a row that must be refused. Browsers send the word null for an opaque
    // origin, and it is no absolute URL.
    if (href == nullptr) {
      ASSERT_FALSE(parsed) << origin;
      EXPECT_EQ(parsed.error(), "Origin header is not a valid URL");
    } else {
      ASSERT_TRUE(parsed) << origin << ": " << parsed.error();
      EXPECT_EQ(parsed->caller_url.href(), href);
    }
  }
}

struct HeaderCase {
  const char* header;
  std::optional<std::string> value;  // nullopt: header removed
  const char* expected;              // "<ok>" or the error text
};

// Each header's absent, non-visible-ASCII and malformed forms, in the order they are checked.
TEST(SchemeRequest, HeaderRulesGiveTheirTexts) {
  // The callback rows show the number format: digits with an optional plus and leading zeros, up
  // to 4294967295. One more is refused, as is a value too long even for 64 bits, and so are
  // blanks, an empty string and a lone plus. A byte outside visible ASCII gives a different text
  // from a malformed number, because it is checked first.
  const HeaderCase cases[] = {
      {"Shell-Invoke-Key", std::nullopt, "missing Shell-Invoke-Key header"},
      {"Shell-Invoke-Key", "k\xC3\xA9y", "Shell invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "http://h\x7F", "Origin header value must be a string"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Origin", "/relative", "Origin header is not a valid URL"},
      {"Shell-Callback", std::nullopt, "missing Shell-Callback header"},
      {"Shell-Callback", "\xFF", "Shell callback header value must be a string"},
      {"Shell-Callback", "+7", "<ok>"},
      {"Shell-Callback", "007", "<ok>"},
      {"Shell-Callback", "4294967295", "<ok>"},
      {"Shell-Callback", "-7", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "7.0", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "4294967296", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "99999999999999999999",
       "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "+", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", " 7", "Shell callback header value must be a numeric string"},
      {"Shell-Error", std::nullopt, "missing Shell-Error header"},
      {"Shell-Error", "\x01", "Shell error header value must be a string"},
      {"Shell-Error", "0x10", "Shell error header value must be a numeric string"},
      {"Content-Type", "application", "unknown content type"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
      {"Content-Type", "application/json; charset=utf-8",
       "content type application/json; charset=utf-8 is not implemented"},
      {"Content-Type", "Application/JSON", "<ok>"},
      // Unreadable as text: treated as absent, so the body is taken as raw bytes.
      {"Content-Type", "application/js\xC3\xB6n", "<ok>"},
      {"Content-Type", std::nullopt, "<ok>"},
  };
  for (const auto& c : cases) {
    Headers headers = good_headers();
    if (c.value) {
      headers.insert_or_assign(c.header, *c.value);
    } else {
      // Absent and empty are separate cases, so nullopt has to remove the entry instead of storing
      // an empty string.
      headers.erase(c.header);
    }
    EXPECT_EQ(parse_error(std::move(headers)), c.expected)
        << c.header << ": " << c.value.value_or("<absent>");
  }
}

TEST(SchemeRequest, ChecksRunInOrder) {
  // With every header wrong, the content type is reported first, then the key, and so on.
  Headers headers{{"Content-Type", "nonsense"}};
  EXPECT_EQ(parse_error(headers), "unknown content type");
  // With no content type the body is taken as raw bytes, so removing the bad value is enough to
  // get past this check.
  headers.erase("Content-Type");
  EXPECT_EQ(parse_error(headers), "missing Shell-Invoke-Key header");
  headers["shell-invoke-key"] = "k";  // names are case-insensitive
  EXPECT_EQ(parse_error(headers), "missing Origin header");
  headers["ORIGIN"] = "https://zoduviredez.com";
  EXPECT_EQ(parse_error(headers), "missing Shell-Callback header");
  headers["Shell-Callback"] = "1";
  EXPECT_EQ(parse_error(headers), "missing Shell-Error header");
}

TEST(SchemeRequest, FillsTheRequest) {
  Headers headers = good_headers();
  // The plus sign is accepted and dropped, giving 7, while the error id takes the largest 32-bit
  // value without wrapping.
  headers["Shell-Callback"] = "+7";
  headers["Shell-Error"] = "4294967295";
  headers["X-Custom"] = "yes";
  auto request =
      parse_scheme_request("/plugin%3Aapp%7Cversion", std::move(headers), bytes(R"({"a":[1,2]})"));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->identifier, "plugin:app|version");
  EXPECT_EQ(request->callback, 7u);
  EXPECT_EQ(request->error, 4294967295u);
  EXPECT_EQ(request->invoke_key, "key");
  EXPECT_EQ(request->caller_url.href(), "http://localhost:3000/");
  // Checked before the dereference: the body is reached through a pointer that can be null.
  ASSERT_NE(request->json_body(), nullptr);
  EXPECT_EQ(*request->json_body(), nlohmann::json::parse(R"({"a":[1,2]})"));
  // A header the transport has no use for itself still reaches the request, and it is found in
  // lower case.
  ASSERT_NE(request->header("x-custom"), nullptr);
  EXPECT_EQ(*request->header("x-custom"), "yes");
}

TEST(SchemeRequest, BodiesByContentType) {
  {
    auto request = parse_scheme_request("/x", good_headers(), {});
    ASSERT_TRUE(request);
    // An empty body with a JSON content type counts as an object without keys, so a command
    // without arguments needs no body.
    EXPECT_EQ(*request->json_body(), nlohmann::json::object());
  }
  {
    Headers headers = good_headers();
    headers.erase("Content-Type");
    // The values 0 and 255 would be damaged by treating the body as a C string or as UTF-8.
    auto request = parse_scheme_request("/x", std::move(headers), Bytes{0, 1, 255});
    ASSERT_TRUE(request);
    ASSERT_NE(request->raw_body(), nullptr);
    EXPECT_EQ(*request->raw_body(), (Bytes{0, 1, 255}));
  }
  {
    Headers headers = good_headers();
    headers["Content-Type"] = "application/octet-stream";
    auto request = parse_scheme_request("/x", std::move(headers), {});
    ASSERT_TRUE(request);
    // An empty raw body is still a raw body: the pointer is set and the byte list it leads to is
    // empty.
    ASSERT_NE(request->raw_body(), nullptr);
    EXPECT_TRUE(request->raw_body()->empty());
  }
  {
    auto request = parse_scheme_request("/x", good_headers(), bytes("{nope"));
    ASSERT_FALSE(request);
    EXPECT_NE(request.error().find("parse error"), std::string::npos) << request.error();
    // The JSON library starts its messages with a bracketed exception name and number, which must
    // be stripped before the page sees the text.
    EXPECT_EQ(request.error().find("[json.exception"), std::string::npos);
  }
}

TEST(SchemeRequest, IdentifierIsPercentDecodedLossily) {
  EXPECT_EQ(percent_decode_lossy("plugin%3Aevent%7Clisten"), "plugin:event|listen");
  // A percent sign without two hex digits after it is kept as it is, both in the middle and at the
  // end.
  EXPECT_EQ(percent_decode_lossy("a%zzb%4"), "a%zzb%4");
  EXPECT_EQ(percent_decode_lossy("%C3%A9"), "\xC3\xA9");
  // 0xFF cannot occur in UTF-8, so it becomes U+FFFD, three bytes in the result, and the text
  // around it stays.
  EXPECT_EQ(percent_decode_lossy("x%FFy"), "x\xEF\xBF\xBDy");
  // Two bytes of a three-byte sequence give one replacement character, not two.
  EXPECT_EQ(percent_decode_lossy("%E2%82"), "\xEF\xBF\xBD");  // truncated sequence
  auto request = parse_scheme_request("/plugin%3Awindow", good_headers(), {});
  ASSERT_TRUE(request);
  // The leading slash of the path is not part of the identifier.
  EXPECT_EQ(request->identifier, "plugin:window");
}

TEST(SchemeRequest, MediaTypes) {
  EXPECT_EQ(media_type_essence("application/json"), "application/json");
  // The name is trimmed and put in lower case, and parameters are dropped. The quoted semicolon
  // does not start a new parameter.
  EXPECT_EQ(media_type_essence(" TEXT/Plain ; charset=\"a;b\""), "text/plain");
  EXPECT_EQ(media_type_essence("text/"), std::nullopt);
  // A parameter without a value makes the whole type invalid, although the part before the
  // semicolon is well formed.
  EXPECT_EQ(media_type_essence("text/plain; charset"), std::nullopt);
  EXPECT_EQ(media_type_essence("te xt/plain"), std::nullopt);
}

TEST(SchemeResponse, EveryResponseCarriesAccessControlHeaders) {
  const SchemeResponse responses[] = {
      scheme_reply_response(JsonReply{"[1]"}),
      scheme_reply_response(BytesReply{{1, 2}}),
      scheme_reply_response(ErrorReply{"boom"}),
      scheme_text_response(500, "failed to acquire webview reference"),
      scheme_options_response(),
      scheme_method_not_allowed_response(),
  };
  // The page and the custom scheme have different origins, so a browser hides a response that
  // lacks the allow header. Shell-Response must also be exposed by name, or page code could not
  // read it. Error and refusal responses need both as well.
  for (const auto& r : responses) {
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.header("access-control-expose-headers"), "Shell-Response");
  }
}

TEST(SchemeResponse, ReplyForms) {
  auto ok = scheme_reply_response(JsonReply{"{\"a\":1}"});
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.header("Content-Type"), "application/json");
  EXPECT_EQ(ok.header("Shell-Response"), "ok");
  // std::get throws if the body holds the other kind, so this also checks that JSON replies are
  // stored as text and byte replies as bytes.
  EXPECT_EQ(std::get<std::string>(ok.body), "{\"a\":1}");

  auto raw = scheme_reply_response(BytesReply{{9, 8}});
  EXPECT_EQ(raw.status, 200u);
  EXPECT_EQ(raw.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw.header("Shell-Response"), "ok");
  EXPECT_EQ(std::get<Bytes>(raw.body), (Bytes{9, 8}));

  auto err = scheme_reply_response(ErrorReply{"Command x not found"});
  // A failed command still answers with status 200; Shell-Response is what tells the page to treat
  // the body as an error. Other statuses are for trouble in the transport itself, such as the 405
  // below.
  EXPECT_EQ(err.status, 200u);
  EXPECT_EQ(err.header("Content-Type"), "application/json");
  EXPECT_EQ(err.header("Shell-Response"), "error");
  // The error text is sent as JSON, so the quotes belong to the body.
  EXPECT_EQ(std::get<std::string>(err.body), "\"Command x not found\"");

  auto options = scheme_options_response();
  EXPECT_EQ(options.status, 200u);
  // The custom request headers make a browser ask first with OPTIONS, and this answer must allow
  // them before the real POST is sent.
  EXPECT_EQ(options.header("access-control-allow-headers"), "*");
  EXPECT_EQ(options.body_size(), 0u);

  auto method = scheme_method_not_allowed_response();
  EXPECT_EQ(method.status, 405u);
  EXPECT_EQ(method.header("Content-Type"), "text/plain");
  EXPECT_EQ(std::get<std::string>(method.body), "only POST and OPTIONS are allowed");
}

}  // namespace
}  // namespace bridge
