/*
 * Holds the JSON reader and writer to nlohmann's behaviour, using that library as the reference
 * instead of hand-written results. On the reading side, tricky_texts supplies the inputs,
 * nlohmann_error works out the expected verdict and message, and same_value compares the parsed
 * trees more strictly than operator== does. On the writing side, the output is compared with
 * dump(), in its replacing and its throwing form, and finishing a string in place is compared with
 * writing it from scratch. The one intended difference from nlohmann is the nesting limit, which
 * nlohmann_error checks before anything else.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "json/json_nesting.h"
#include "json/json_parse.h"
#include "json/json_write.h"

namespace json_engine {
namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

// Same kind at every level (unsigned is not integer), same values, doubles to the bit.
::testing::AssertionResult same_value(const Json& a, const Json& b, const std::string& at = "$") {
  // operator== calls 1 and 1u equal, so the kinds are compared first. type_name() says "number"
  // for both, hence the "(unsigned)" suffix in the message.
  if (a.type() != b.type())
    return ::testing::AssertionFailure()
           << at << ": " << a.type_name() << (a.is_number_unsigned() ? " (unsigned)" : "") << " vs "
           << b.type_name() << (b.is_number_unsigned() ? " (unsigned)" : "");
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    // Comparing the bytes tells -0.0 from 0.0, which == would treat as equal.
    if (std::memcmp(&x, &y, sizeof x) != 0)
      return ::testing::AssertionFailure() << at << ": " << x << " vs " << y;
    return ::testing::AssertionSuccess();
  }
  if (a.is_array()) {
    // The sizes must match before the loop, because a[i] and b[i] share one index and reading past
    // the end of a const array is undefined.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": array sizes";
    for (std::size_t i = 0; i < a.size(); ++i)
      if (auto r = same_value(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r) return r;
    return ::testing::AssertionSuccess();
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": object sizes";
    // Objects keep their keys sorted, so two equal objects can be walked in step whatever order
    // their texts had. The size check above keeps jt from running past its end.
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt) {
      if (it.key() != jt.key()) return ::testing::AssertionFailure() << at << ": keys";
      if (auto r = same_value(*it, *jt, at + "." + it.key()); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // Reached by null, booleans, strings and integers, whose kinds are already known to match.
  if (a != b) return ::testing::AssertionFailure() << at << ": " << a.dump() << " vs " << b.dump();
  return ::testing::AssertionSuccess();
}

// The error parse_json gives: the nesting limit's, else nlohmann's; empty when it parses.
std::string nlohmann_error(std::string_view text) {
  // The limit goes first, so a text that is both too deep and malformed is expected to report the
  // depth, even when the syntax error comes earlier in the text.
  if (auto deep = json_nesting_error(text)) return *deep;
  try {
    const Json unused = Json::parse(text);
    (void)unused;
  } catch (const Json::exception& e) {
    // what() opens with a bracketed tag such as "[json.exception.parse_error.101] ", which
    // parse_json's messages do not carry. The base exception type is caught because an overflowing
    // number such as 1e400 raises out_of_range, not parse_error.
    std::string what = e.what();
    return what.substr(what.find("] ") + 2);
  }
  return "";
}

// Builds the inputs for the parser comparison. No expected result is stored beside a text, so a
// new case needs only the text itself. A text with a NUL byte needs the s suffix, since a plain
// literal would be cut at the first NUL.
std::vector<std::string> tricky_texts() {
  std::vector<std::string> texts = {
      // plain values and whitespace
      "{}",
      "[]",
      " {} ",
      "\t\n\r[1]\n",
      "null",
      "true",
      "false",
      "\"\"",
      "{\"\":0}",
      "[true,false,null]",
      "[[[[]]]]",
      R"({"a":{"b":[1,{"c":"d"}]},"e":"f"})",
      R"([ "a" , "b" ] )",
      R"({ "k" : 1 , "l" : [ ] })",
      // numbers: kinds, signs, range
      "0",
      "-0",
      "-0.0",
      "0.0",
      "1",
      "-1",
      "1.5",
      "1e2",
      "1E+2",
      "1e-2",
      "-0e5",
      "[-0,0,-0.0]",
      "9223372036854775807",
      "9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "[1e400]",
      "-1e400",
      "1e-400",
      "4.9e-324",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "0.1",
      "3.141592653589793238462643383279",
      "1.00000000000000011102230246251565404236316680908203125",
      "0.8333333333333333333333333333333333333338",
      "[0.83333333333333333333,-12345678901234567890.5]",
      "1" + std::string(30, '1') + "e-30",
      "[1.0E+2 ]",
      "[0.1e-999999999]",
      "1" + std::string(400, '0'),
      // malformed numbers
      "01",
      "-01",
      "1.",
      ".5",
      "+1",
      "-",
      "[-]",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "[1.5e]",
      "[--1]",
      "[1x]",
      "111111111111111111110",
      "[-111111111111111111110, 99999999999999999999, 12345678901234567890123]",
      "0.8333333333333333333333333333333333333338",
      // structure
      "[1,]",
      "[,1]",
      "[1 2]",
      R"({"a":1,})",
      R"({"a" 1})",
      "{1:2}",
      R"({"a":1,"a":2})",
      R"({"b":1,"a":2,"b":[3]})",
      "[1]x",
      "{} {}",
      "\"a\" \"b\"",
      "1 2",
      "[1,2,3",
      "{\"a\":",
      "]",
      "}",
      "",
      " ",
      "nul",
      "nullx",
      "[nul]",
      "tru",
      "truee",
      "[true false]",
      // bytes after a value that no structural character separates
      "1\x15",
      "[1\x15]",
      "false\x15",
      "[false\x15]",
      "{\"a\":null\x01}",
      "[true\x7f]",
      "\"a\"\x15",
      "[\"a\"\x15]",
      "{\"a\"\x15:1}",
      "[1]\x15",
      "{}\x01",
      // strings: escapes, surrogates, control characters, UTF-8
      "\"abc",
      "[\"abc]",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\ud83d\ude00")",
      R"("\u0000")",
      R"("\u00e9\u00E9")",
      R"("\x")",
      R"("\u12")",
      R"("\/\b\f\n\r\t\"\\")",
      R"({"k\u0041":1,"kA":2})",
      R"(["a","b\"c"])",
      "\"tab\there\"",
      "\"\x01\"",
      "\"\x7f\"",
      "\"\xC3\xA9\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xff\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "\"\xc0\xaf\"",
      "[\"ok\",\"\xe2\x82\"]",
      "\xff",
      "[1]\xff",
      "\"a\0b\""s,
      "[1]\0"s,
      "\0"s,
      // byte-order mark
      "\xEF\xBB\xBF{}",
      "\xEF\xBB\xBF",
      "\xEF\xBB{}",
  };
  // At the nesting limit, one past it, and deeper than the fast parser goes; balanced and
  // not, and past the limit after a syntax error.
  for (std::size_t depth : {kMaxJsonNesting, kMaxJsonNesting + 1, std::size_t{3000}}) {
    texts.push_back(std::string(depth, '[') + std::string(depth, ']'));
    // One closing bracket short: at the limit this is an ordinary syntax error, beyond it the
    // depth is reported instead.
    texts.push_back(std::string(depth, '[') + std::string(depth - 1, ']'));
    // The outer brace plus depth - 1 inner ones make exactly depth levels. The second inner brace
    // stands where a key belongs, so the text is malformed at any of these depths.
    texts.push_back("{\"a\":" + std::string(depth - 1, '{') + "1" + std::string(depth - 1, '}') +
                    "}");
    // The outer bracket adds a level, so even the first depth passes the limit here. The missing
    // comma before the 2 comes earlier, yet the limit's message is the one expected.
    texts.push_back("[1 2," + std::string(depth, '[') + std::string(depth, ']') + "]");
  }
  // Long strings: plain, with escapes far in, invalid at the end.
  texts.push_back("{\"path\":\"" + std::string(1 << 20, 'x') + "\"}");
  texts.push_back("[\"" + std::string(100000, 'y') + "\\n\\u00e9" + std::string(100, 'z') + "\"]");
  texts.push_back("\"" + std::string(70000, 'w') + "\xff\"");
  std::string numbers = "[";
  // The integers start at -50000 and turn positive at i = 7 (55433 - 50000 = 5433), so both signs
  // occur. Each is followed by a double, which gives 40001 items with the closing 0.
  for (int i = 0; i < 20000; ++i) numbers += std::to_string(i * 7919 - 50000) + ",1.25e-3,";
  numbers += "0]";
  texts.push_back(numbers);
  return texts;
}

// Keeps failure traces readable, as some texts run to a megabyte: only the first 80 bytes and the
// total size are shown.
std::string shown(const std::string& text) {
  return text.size() > 80 ? text.substr(0, 80) + "... (" + std::to_string(text.size()) + " bytes)"
                          : text;
}

// The fast parser's verdicts, values and messages are nlohmann's (past the nesting limit, the
// limit's) on every text, whether the
// text lies in a buffer with room after it or not.
TEST(JsonParse, AgreesWithNlohmann) {
  for (const std::string& text : tricky_texts()) {
    SCOPED_TRACE(shown(text));
    const std::string error = nlohmann_error(text);
    std::string padded = text;
    padded.reserve(text.size() + kJsonPadding);
    // Both parses finish before the loop body starts, so the first result has to stay intact while
    // the same thread parses again.
    for (auto parsed : {parse_json(text), parse_json(padded)}) {
      if (error.empty()) {
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_TRUE(same_value(*parsed, Json::parse(text)));
      } else {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), error);
      }
    }
    // Json::accept knows no nesting limit, so json_text_is_valid must say yes to 3000 balanced
    // brackets although parse_json refuses them.
    EXPECT_EQ(json_text_is_valid(text), Json::accept(text));
  }
}

// One thread's parser serves texts of every size in turn.
TEST(JsonParse, ReusedAfterLargeAndFailedTexts) {
  ASSERT_TRUE(parse_json("\"" + std::string(3 << 20, 'a') + "\"").has_value());
  // The failure sits between the large and the small text, so state left over from the unfinished
  // array would show up in the next parse.
  ASSERT_FALSE(parse_json("[1,").has_value());
  auto small = parse_json(R"({"a":[1,"b"]})");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(*small, Json::parse(R"({"a":[1,"b"]})"));
}

// The reference form: compact, non-ASCII characters left unescaped, and invalid UTF-8 replaced by
// U+FFFD where a default dump() would throw.
std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Byte for byte dump(): escapes, numbers, key order, and the replacement of invalid UTF-8.
TEST(JsonWrite, MatchesDump) {
  // Only 0 to 127: a lone byte from 128 up is invalid UTF-8, which the "bad" and truncated strings
  // below cover separately.
  std::string all_bytes;
  for (int c = 0; c < 128; ++c) all_bytes.push_back(static_cast<char>(c));
  // NaN and infinity have no JSON form and dump as null, and a binary value dumps as an object
  // holding its bytes and subtype. The writer has to reproduce both.
  const Json values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      42u,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.0,
      -0.0,
      1.5,
      0.1,
      1e100,
      1e-7,
      123456789.0,
      5e-324,
      1.7976931348623157e308,
      std::nan(""),
      INFINITY,
      Json::array(),
      Json::object(),
      "",
      all_bytes,
      "\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8",
      std::string(1000, 'x') + "\"" + std::string(17, 'y') + "\\" + std::string(15, 'z'),
      "tail\x1f",
      "\x7f/",
      "bad \xff byte",
      "\xc3",
      "\xed\xa0\x80 surrogate",
      "\xf4\x90\x80\x80",
      "\xe2\x82",
      "ok\xe2\x82\xac\xc0",
      Json::parse(R"({"b":[1,2.5,"x"],"a":{"\n":null},"c":[[],{}]})"),
      Json{{"k\xff", "v"}, {"w", {1, "\x01"}}},
      Json::binary({1, 2, 3}),
  };
  for (const Json& value : values) {
    SCOPED_TRACE(dumped(value));
    EXPECT_EQ(to_json_text(value), dumped(value));
  }
}

// The strict form fails where dump() throws, with the same message.
TEST(JsonWrite, StrictStringFailsAsDumpThrows) {
  const std::string texts[] = {"plain", "\xC3\xA9", "a\xff", "\xc3",
                               std::string(50, 'q') + "\xe2\x82"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto written = json_string_text(text, InvalidUtf8::fail);
    try {
      // With no arguments dump() is strict and throws on invalid UTF-8, which skips the two checks
      // below and moves on to the handler. The texts cover a wrong byte ("a\xff") as well as a
      // sequence cut off by the end of the string ("\xc3").
      const std::string expected = Json(text).dump();
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(*written, expected);
    } catch (const Json::exception& e) {
      ASSERT_FALSE(written.has_value());
      std::string what = e.what();
      EXPECT_EQ(written.error(), what.substr(what.find("] ") + 2));
    }
  }
}

// Finishing a string in place gives what writing it afresh gives, in both modes, wherever the
// first escape falls (none, first byte, last byte, past a block of plain text).
TEST(JsonWrite, FinishedInPlaceAsWrittenAfresh) {
  std::string control;
  for (int c = 0; c < 32; ++c) control.push_back(static_cast<char>(c));
  const std::string texts[] = {"",
                               "plain",
                               "\"lead",
                               "trail\\",
                               std::string(100, 'x') + "\n" + std::string(30, 'y') + "\"",
                               control,
                               "\xC3\xA9\xF0\x9F\x98\x80 and \x7f",
                               std::string(70, 'a') + "\xff",
                               "\xed\xa0\x80",
                               std::string(3 * 1024 * 1024, 'p') + "\t"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    for (InvalidUtf8 mode : {InvalidUtf8::replace, InvalidUtf8::fail}) {
      // The in-place form starts with the opening quote and the raw text. finish_json_string has
      // to escape what follows that quote and add the closing one.
      std::string in_place = "\"" + text;
      auto finished = finish_json_string(in_place, mode);
      auto afresh = json_string_text(text, mode);
      // Both must agree on success before either error() is read. In replace mode the invalid
      // bytes are expected to give the same text, in fail mode the same message.
      ASSERT_EQ(finished.has_value(), afresh.has_value());
      if (afresh) {
        EXPECT_EQ(in_place, *afresh);
      } else {
        // After a failure only the message is compared, so nothing here fixes what in_place then
        // contains.
        EXPECT_EQ(finished.error(), afresh.error());
      }
    }
  }
}

}  // namespace
}  // namespace json_engine
