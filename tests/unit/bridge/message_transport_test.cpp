/*
 * Follows a page's call through the message transport: the posted text is parsed into a request,
 * and the reply goes back as a script that runs one of two numbered page callbacks. The parser
 * tests pin down the accepted fields and the error texts. The delivery tests cover how reply text
 * is embedded in that script, as a literal or through JSON.parse, and the sink test sends replies
 * through a fake runtime that records what is evaluated. The last test covers which address counts
 * as the caller for a given document.
 */
#include "bridge/message_transport.h"

#include <gtest/gtest.h>

#include "fake_host_port.h"

namespace bridge {
namespace {

using testing::FakeRuntime;

// The header is spelled X-A here and looked up as x-a in the test below, so this text also covers
// header lookup that ignores case. The callback and error numbers differ so that swapping them
// would show.
constexpr const char* kGood =
    R"({"cmd":"plugin:app|version","callback":1,"error":2,"payload":{"a":1},)"
    R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},)"
    R"("__SHELL_INVOKE_KEY__":"key"})";

TEST(InvokeMessage, ParsesEveryField) {
  auto message = parse_invoke_message(kGood);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->request.identifier, "plugin:app|version");
  EXPECT_EQ(message->request.callback, 1u);
  EXPECT_EQ(message->request.error, 2u);
  EXPECT_EQ(*message->request.json_body(), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(*message->request.header("x-a"), "b");
  EXPECT_EQ(message->request.invoke_key, "key");
  EXPECT_TRUE(message->custom_protocol_ipc_blocked);
}

TEST(InvokeMessage, OptionsAreOptional) {
  // A null payload still counts as present and gives a JSON null body, while leaving the field out
  // is an error, as a row of the Failures test shows.
  auto message = parse_invoke_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":null,"__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(message) << message.error();
  EXPECT_FALSE(message->custom_protocol_ipc_blocked);
  EXPECT_TRUE(message->request.headers.empty());
  EXPECT_TRUE(message->request.json_body()->is_null());
}

TEST(InvokeMessage, Failures) {
  struct Case {
    const char* text;
    const char* contains;
  };
  // The missing-field rows drop one required field each from an otherwise complete message.
  // 4294967296 is 2^32, one more than a u32 holds, so it fails as -1 and 1.5 do. In the row with
  // the value x\ny the raw string carries a JSON escape, while the expected text is an ordinary
  // literal with a real line break: the error quotes the decoded value.
  const Case cases[] = {
      {R"({"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `cmd`"},
      {R"({"cmd":"c","error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `callback`"},
      {R"({"cmd":"c","callback":1,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
       "missing field `__SHELL_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "callback"},
      {R"({"cmd":"c","callback":4294967296,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "callback"},
      {R"({"cmd":"c","callback":1.5,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "callback"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"bad name":"v"}},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid header `bad name` `v`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"A":"x\ny"}},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid header `A` `x\ny`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"A":1}},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid type"},
      {R"([1])", "invalid type"},
      {R"({"cmd":)", "parse error"},
  };
  for (const auto& c : cases) {
    auto message = parse_invoke_message(c.text);
    ASSERT_FALSE(message) << c.text;
    // Only a fragment is compared, so the rest of the wording may change without breaking these
    // rows. The next test holds the exact texts.
    EXPECT_NE(message.error().find(c.contains), std::string::npos)
        << c.text << " gave " << message.error();
  }
}

// The whole text of the errors whose wording depends on the value's kind, and which header
// is reported when several are bad: the first by name, whatever order the page wrote them in,
// with a repeated name counting by its last value.
TEST(InvokeMessage, ExactErrorsAndHeaderOrder) {
  // The given fields are appended after the good ones, and the last value of a repeated field
  // counts, so a row can spoil cmd or the key by writing it again. The callback is not among the
  // good fields, so a row has to supply it.
  const auto message = [](std::string_view fields) {
    return std::string(R"({"cmd":"c","error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k",)") +
           std::string(fields) + "}";
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // The number's kind matters as well as its value: -0 is refused although it equals 0, and 1e0 is
  // refused as a non-integer although it equals 1. For the headers z, "b y" and a, name order puts
  // a first, so its null is reported before the bad name "b y". In the row that writes a twice,
  // the last value "ok" is good, so the error falls on b.
  const Case cases[] = {
      {message(R"("callback":-0)"),
       "invalid value for field `callback`: integer `0`, expected u32"},
      {message(R"("callback":18446744073709551615)"),
       "invalid value for field `callback`: integer `18446744073709551615`, expected u32"},
      {message(R"("callback":1e0)"), "invalid type for field `callback`: number, expected u32"},
      {message(R"("callback":"1")"), "invalid type for field `callback`: string, expected u32"},
      {message(R"("callback":1,"cmd":[])"),
       "invalid type for field `cmd`: array, expected a string"},
      {message(R"("callback":1,"options":[])"),
       "invalid type for field `options`: array, expected an object"},
      {message(R"("callback":1,"options":{"headers":"x"})"),
       "invalid type for field `headers`: string, expected a map of header names to values"},
      {message(R"("callback":1,"options":{"customProtocolIpcBlocked":0})"),
       "invalid type for field `customProtocolIpcBlocked`: number, expected a boolean"},
      {message(R"("callback":1,"options":{"headers":{"z":1,"b y":"v","a":null}})"),
       "invalid type for field `a`: null, expected a string"},
      {message(R"("callback":1,"options":{"headers":{"z":"ok","b y":"v","c":1}})"),
       "invalid header `b y` `v`"},
      {message(R"("callback":1,"options":{"headers":{"a":1,"a":"ok","b":false}})"),
       "invalid type for field `b`: boolean, expected a string"},
      {message(R"("callback":1,"__SHELL_INVOKE_KEY__":{})"),
       "invalid type for field `__SHELL_INVOKE_KEY__`: object, expected a string"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_invoke_message(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }

  // A repeated field counts by its last value; header names keep the spelling met first in
  // name order.
  auto parsed = parse_invoke_message(
      R"({"cmd":"a","cmd":"b","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k",)"
      R"("options":{"headers":{"x-a":"1","X-A":"2","b":"3","b":"4"}}})");
  // Worked through: by bytes the names sort as X-A, b, x-a. X-A is stored first with "2", then x-a
  // matches it without regard to case and replaces the value with "1" while the stored spelling
  // stays X-A. The two b entries have already become one with "4", which leaves two headers.
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->request.identifier, "b");
  ASSERT_EQ(parsed->request.headers.size(), 2u);
  // The stored headers are ordered without regard to case, so b comes before X-A, although an
  // uppercase X sorts before a lowercase b by bytes.
  EXPECT_EQ(parsed->request.headers.begin()->first, "b");
  EXPECT_EQ(parsed->request.headers.begin()->second, "4");
  EXPECT_EQ(std::next(parsed->request.headers.begin())->first, "X-A");
  EXPECT_EQ(std::next(parsed->request.headers.begin())->second, "1");
}

TEST(InvokeMessage, ConsoleErrorQuotesTheMessage) {
  EXPECT_EQ(console_error_script("missing field `cmd`"), R"(console.error("missing field `cmd`"))");
  // The input holds a real line break and the expected raw string holds a backslash and an n, so
  // the message stays on one line of script. The closing tag passes through unchanged.
  EXPECT_EQ(console_error_script("a\"b\n</script>"), R"(console.error("a\"b\n</script>"))");
}

TEST(DeliveryScript, SmallTextsAreWrittenAsTheyAre) {
  // The size adds up as 1 for the bracket, 48 times 2 for the items and 3 for the tail, which is
  // 100 bytes.
  std::string array = "[";
  for (int i = 0; i < 48; ++i) array += "1,";
  array += "11]";
  ASSERT_EQ(array.size(), 100u);
  EXPECT_EQ(delivery_script(5, array, 6),
            "window.__SHELL_INTERNALS__.runCallback(5, " + array + ")");
  // An apostrophe needs no escape here because the JSON text keeps its own double quotes and
  // serves directly as the script literal.
  EXPECT_EQ(delivery_script(5, "\"it's\"", 6),
            "window.__SHELL_INTERNALS__.runCallback(5, \"it's\")");
}

TEST(DeliveryScript, LargeObjectsAndArraysGoThroughJsonParse) {
  std::string array = "[";
  while (array.size() < 19990) array += "\"a'b\\\\c\",";
  array += "1]";
  // The array is now 19992 bytes, well past the limit for literals. Inside the single-quoted
  // argument the apostrophe gains a backslash and the two backslashes of an item become four, so
  // that JSON.parse receives the original text again.
  const std::string script = delivery_script(5, array, 6);
  ASSERT_TRUE(script.starts_with(
      "window.__SHELL_INTERNALS__.runCallback(5, JSON.parse('[\"a\\'b\\\\\\\\c\","));
  EXPECT_TRUE(script.ends_with("1]'))"));

  // Exactly 10240 bytes stays a literal; one more byte switches form.
  std::string at_limit = "[" + std::string(10237, ' ') + "1]";
  // One bracket, 10237 spaces and the two closing characters make 10240.
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(delivery_script(1, at_limit, 2).find("JSON.parse"), std::string::npos);
  // This text is 10241 bytes, over the limit, so it shows that the first character decides as well
  // as the size.
  EXPECT_EQ(delivery_script(1, " " + at_limit, 2).find("JSON.parse"), std::string::npos)
      << "leading whitespace: not an object or array text, written as is";
  std::string above = "[" + std::string(10238, ' ') + "1]";
  EXPECT_NE(delivery_script(1, above, 2).find("JSON.parse('"), std::string::npos);
}

TEST(DeliveryScript, QuotedFormEscapesLineBreaksAndSeparators) {
  // Valid JSON with whitespace line breaks and a U+2028 inside a string.
  std::string text = "[\n\"x\xE2\x80\xA8y\xE2\x80\xA9\",\r\n" + std::string(11000, ' ') + "1]";
  // The 11000 spaces push the text over the limit and force the quoted form. The line breaks
  // between the JSON tokens are legal JSON but would end a single-quoted script literal, so they
  // must arrive as escapes, which the script engine turns back before JSON.parse sees them.
  const std::string script = delivery_script(3, text, 4);
  EXPECT_NE(script.find("JSON.parse('[\\n\"x\\u2028y\\u2029\",\\r\\n"), std::string::npos)
      << script.substr(0, 80);
  // The raw characters must be gone from the whole script, not just from the prefix compared
  // above.
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_EQ(script.find('\r'), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
}

TEST(DeliveryScript, InvalidJsonGoesToTheErrorCallback) {
  // Texts that look like the common replies but are not JSON.
  const std::string_view invalid[] = {"[1,", "\"",   "\"a\"b\"", "\"a\\\"", "\"tab\there\"",
                                      "nul", "truE", "\"\x80\"", "'a'",     ""};
  // The rows fail for different reasons, among them an unclosed array, a final quote that is
  // escaped and so closes nothing, a raw tab inside a string, a byte that is not valid UTF-8, and
  // empty text. The script then runs callback 4, the error number, instead of 3.
  for (const std::string_view text : invalid) {
    EXPECT_EQ(delivery_script(3, text, 4),
              R"(window.__SHELL_INTERNALS__.runCallback(4, "reply is not a valid JSON text"))")
        << text;
  }
  // And the valid ones beside them.
  for (const std::string_view text :
       {"null", "false", "\"\"", "\"a\\\"b\"", "\"\xC3\xA9\"", " 1"}) {
    // The text is copied unchanged, so the space in front of the 1 and the escape in the string
    // survive.
    EXPECT_EQ(delivery_script(3, text, 4),
              "window.__SHELL_INTERNALS__.runCallback(3, " + std::string(text) + ")")
        << text;
  }
}

struct SinkCase {
  const char* name;
  std::string identifier;
  // Whether the page reported the custom protocol as blocked, in which case the sink must not rely
  // on it for the reply.
  bool blocked;
  Reply reply;
  std::string expected;  // the one script evaluated
};

TEST(MessageReplySink, DeliveryForms) {
  // This text is 9008 bytes, below the 10240 at which delivery_script changes form, yet the sink
  // parks it: the sink has a lower limit of its own for large objects.
  const std::string big_object = "{\"k\":\"" + std::string(9000, 'x') + "\"}";
  // Bytes become an ArrayBuffer only when the channel is open and the command is not the channel's
  // own fetch; in the other two byte rows the page gets a plain array of numbers. The parked
  // object is not in the script at all: the script calls fetch with the id 0 in a header and hands
  // the response to callback 1.
  const SinkCase cases[] = {
      {"error", "plugin:app|version", false, ErrorReply{"nope"},
       "window.__SHELL_INTERNALS__.runCallback(2, \"nope\")"},
      {"string success", "plugin:app|version", false, JsonReply{"\"0.1.2\""},
       "window.__SHELL_INTERNALS__.runCallback(1, \"0.1.2\")"},
      {"array via one-off channel", "plugin:app|x", false, JsonReply{"[1,2]"},
       "window.__SHELL_INTERNALS__.runCallback(1, [1,2])"},
      {"array, channel blocked", "plugin:app|x", true, JsonReply{"[1,2]"},
       "window.__SHELL_INTERNALS__.runCallback(1, [1,2])"},
      {"bytes via one-off channel", "plugin:app|x", false, BytesReply{{1, 2}},
       "window.__SHELL_INTERNALS__.runCallback(1, new Uint8Array([1,2]).buffer)"},
      {"bytes, channel blocked", "plugin:app|x", true, BytesReply{{1, 2}},
       "window.__SHELL_INTERNALS__.runCallback(1, [1,2])"},
      {"bytes of the fetch command", "plugin:__SHELL_CHANNEL__|fetch", false, BytesReply{{7}},
       "window.__SHELL_INTERNALS__.runCallback(1, [7])"},
      {"large object parked", "plugin:app|x", false, JsonReply{big_object},
       "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
       "'Shell-Channel-Id': '0' } }).then((response) => "
       "window.__SHELL_INTERNALS__.runCallback(1, response)).catch(console.error)"},
  };
  for (const auto& c : cases) {
    // A new runtime for each row keeps the recorded scripts apart, so the count of one below
    // speaks for this row alone.
    FakeRuntime rt;
    auto sink =
        std::make_shared<MessageReplySink>(rt.runtime, "main", c.identifier, 1, 2, c.blocked);
    ASSERT_TRUE(sink->reply(c.reply));
    // A sink answers once. The second answer reports false and must add no script, which the count
    // on the next line confirms.
    EXPECT_FALSE(sink->fail("second reply is dropped"));
    ASSERT_EQ(rt.host.scripts.size(), 1u) << c.name;
    EXPECT_EQ(rt.host.scripts[0].first, "main");
    EXPECT_EQ(rt.host.scripts[0].second, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace bridge

// A blob: document is judged as its creator's origin, the Origin its scheme requests carry;
// every other address, an opaque blob: one too, is the caller as it stands.
TEST(MessageCaller, BlobDocumentsCountAsTheirOrigin) {
  // For a blob: address made by an http or https origin, the caller is that origin with the path /
  // and the blob's own id is dropped. The null and file rows keep their full address because they
  // yield no such origin.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"blob:http://localhost:3000/6c1d-aa", "http://localhost:3000/"},
      {"blob:https://a.example:8443/x", "https://a.example:8443/"},
      {"blob:null/6c1d", "blob:null/6c1d"},
      {"blob:file:///tmp/x", "blob:file:///tmp/x"},
      {"http://localhost:3000/page.html?q#f", "http://localhost:3000/page.html?q#f"},
      {"data:text/html,x", "data:text/html,x"},
  };
  for (const auto& [document, caller] : cases) {
    auto parsed = url::parse(document);
    ASSERT_TRUE(parsed) << document;
    // The parsed address is moved into the call, so the failure message uses the original text.
    EXPECT_EQ(bridge::message_caller(std::move(*parsed)).href(), caller) << document;
  }
}
