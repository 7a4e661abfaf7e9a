// Conformance over the web-platform-tests URL Pattern data. Every entry runs; entries this
// engine is known to answer differently are listed in kSkips with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/pattern/url_pattern.h"

namespace {

using nlohmann::json;
using url::pattern::Component;
using url::pattern::Init;
using url::pattern::UrlPattern;

// The order must follow the Component enumerators, since the same index selects a name here, a
// component of the pattern and a component of the result. expected_component also relies on the
// positions, for example 3 for hostname and 7 for hash.
constexpr const char* kComponentNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// Both texts are compared with the output of dump(), so they must be written exactly that way: no
// spaces, and object keys in sorted order, because nlohmann::json stores them sorted.
struct Skip {
  const char* pattern;  // the entry's "pattern" member, compact JSON
  const char* inputs;   // the entry's "inputs" member, compact JSON, or nullptr for any
  const char* reason;
};

// Entries whose expectations depend on engine details that PCRE2 does not share with an
// ECMAScript engine.
const Skip kSkips[] = {
    {nullptr, nullptr, nullptr},
};

bool is_skipped(const json& entry) {
  const std::string pattern = entry["pattern"].dump();
  // An entry without inputs yields an empty text, so a row with a specific inputs text does not
  // match it, while a row with nullptr still does.
  const std::string inputs = entry.contains("inputs") ? entry["inputs"].dump() : "";
  for (const Skip& skip : kSkips) {
    // The all-null row only keeps the array from being empty, which C++ does not allow, and must
    // not match an entry.
    if (skip.pattern == nullptr) continue;
    if (pattern == skip.pattern && (skip.inputs == nullptr || inputs == skip.inputs)) return true;
  }
  return false;
}

Init to_init(const json& dict) {
  Init init;
  // A missing key stays nullopt, which is different from an empty string: the first leaves the
  // component unspecified, the second asks for an empty one.
  auto get = [&](const char* key) -> std::optional<std::string> {
    if (!dict.contains(key)) return std::nullopt;
    return dict[key].get<std::string>();
  };
  init.protocol = get("protocol");
  init.username = get("username");
  init.password = get("password");
  init.hostname = get("hostname");
  init.port = get("port");
  init.pathname = get("pathname");
  init.search = get("search");
  init.hash = get("hash");
  init.base_url = get("baseURL");
  return init;
}

json from_init(const Init& init) {
  // Starting from an object makes an Init without fields come out as {} and not null, which the
  // comparison of echoed inputs in check_entry depends on.
  json out = json::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
  };
  put("protocol", init.protocol);
  put("username", init.username);
  put("password", init.password);
  put("hostname", init.hostname);
  put("port", init.port);
  put("pathname", init.pathname);
  put("search", init.search);
  put("hash", init.hash);
  put("baseURL", init.base_url);
  return out;
}

// Follows the page API's overloads: (input, baseURL, options) and (input, options).
std::expected<UrlPattern, std::string> construct(const json& args) {
  if (args.empty()) return UrlPattern::create(Init{});
  std::optional<std::string> base;
  url::pattern::Options options;
  // With two arguments the type of the second decides the overload: a string is the base URL,
  // anything else is read as options.
  if (args.size() == 2) {
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
    } else {
      options.ignore_case = args[1].value("ignoreCase", false);
    }
  } else if (args.size() >= 3) {
    // A dictionary in the base URL position is stringified by the page API.
    base = args[1].is_string() ? args[1].get<std::string>() : std::string("[object Object]");
    // A string cannot be converted to the options dictionary: a TypeError.
    if (!args[2].is_object()) return std::unexpected(std::string("options must be an object"));
    options.ignore_case = args[2].value("ignoreCase", false);
  }
  if (args[0].is_string()) return UrlPattern::create(args[0].get<std::string>(), base, options);
  // With three arguments base is set in any case, so a dictionary in first place then ends here as
  // an error.
  if (base) return std::unexpected(std::string("an init dictionary takes no base URL"));
  return UrlPattern::create(to_init(args[0]), options);
}

// The harness's fallback for a component the entry gives no expected pattern for.
std::string expected_component(const json& entry, std::size_t index) {
  const std::string name = kComponentNames[index];
  // Sources are tried in order: the entry's expected_obj, the pattern dictionary, the base URL,
  // exactly_empty_components, and finally the "*" wildcard. The caller must have checked that
  // expected_obj exists, as operator[] on a const json requires the key.
  const json& expected_obj = entry["expected_obj"];
  if (expected_obj.contains(name)) return expected_obj[name].get<std::string>();
  // The two branches differ in value category, so the conditional yields a temporary copy, and the
  // const reference keeps it alive until the function returns.
  const json& first = entry["pattern"].empty() ? json::object() : entry["pattern"][0];
  if (first.is_object() && first.contains(name)) return first[name].get<std::string>();
  // A component taken from the base URL: only when the pattern names no earlier one.
  std::optional<std::string> base_text;
  if (first.is_object() && first.contains("baseURL")) base_text = first["baseURL"];
  if (first.is_string() && entry["pattern"].size() > 1 && entry["pattern"][1].is_string()) {
    base_text = entry["pattern"][1];
  }
  // Username and password, at 1 and 2, are not taken from a base URL.
  if (base_text && index != 1 && index != 2) {
    static const std::vector<std::vector<const char*>> kEarlier = {
        {},
        {},
        {},
        {"protocol"},
        {"protocol", "hostname"},
        {"protocol", "hostname", "port"},
        {"protocol", "hostname", "port", "pathname"},
        {"protocol", "hostname", "port", "pathname", "search"}};
    bool earlier_given = false;
    for (const char* earlier : kEarlier[index]) {
      if (first.is_object() && first.contains(earlier)) earlier_given = true;
    }
    auto base = url::parse(*base_text);
    if (!earlier_given && base) {
      std::string value;
      switch (index) {
        case 0:
          value = std::string(base->scheme());
          break;
        case 3:
          value = base->hostname();
          break;
        case 4:
          value = base->port();
          break;
        case 5:
          value = base->pathname();
          break;
        case 6:
          // The query and fragment are used without their leading "?" or "#", and an absent one
          // counts as empty.
          value = std::string(base->query().value_or(""));
          break;
        default:
          value = std::string(base->fragment().value_or(""));
          break;
      }
      return value;
    }
  }
  if (entry.contains("exactly_empty_components")) {
    for (const auto& c : entry["exactly_empty_components"]) {
      if (c == name) return "";
    }
  }
  return "*";
}

// The data holds lone surrogates ("\uD83D \uDEB2"), which a page's USVString conversion
// turns into U+FFFD before URLPattern sees them. JSON readers reject them, so do that
// replacement on the text first.
std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    // Other escapes are copied as a pair. This keeps an escaped backslash followed by "uD83D" from
    // being read as a surrogate escape.
    if (i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    const int unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate is kept only with a low one right behind it, and the pair is copied as 12
      // characters.
      const int next = unit_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 6;
  }
  return out;
}

struct Counts {
  int entries = 0, skipped = 0, constructed = 0, construction_errors = 0, component_checks = 0,
      match_checks = 0, match_errors = 0;
};

// A failed ASSERT returns from this function only, so the calling loop still goes on to the next
// entry.
void check_entry(const json& entry, Counts& counts) {
  const json& args = entry["pattern"];
  auto pattern = construct(args);
  const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
  if (expect_error) {
    EXPECT_FALSE(pattern.has_value()) << "constructed although the entry expects an error";
    if (!pattern) ++counts.construction_errors;
    return;
  }
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  ++counts.constructed;

  if (entry.contains("expected_obj")) {
    for (std::size_t i = 0; i < url::pattern::kComponentCount; ++i) {
      EXPECT_EQ(pattern->pattern(static_cast<Component>(i)), expected_component(entry, i))
          << "component " << kComponentNames[i];
      ++counts.component_checks;
    }
  }
  if (!entry.contains("expected_match")) return;
  const json& inputs = entry.value("inputs", json::array());
  const json& expected = entry["expected_match"];

  // The branches below each assign both results, so exec() and test() are checked against the same
  // arguments.
  std::expected<std::optional<url::pattern::MatchResult>, std::string> exec;
  std::expected<bool, std::string> test;
  if (inputs.empty()) {
    exec = pattern->exec(Init{});
    test = pattern->test(Init{});
  } else if (inputs[0].is_string()) {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    exec = pattern->exec(inputs[0].get<std::string>(), base);
    test = pattern->test(inputs[0].get<std::string>(), base);
  } else if (inputs.size() > 1) {
    // An init dictionary with a base URL is a TypeError.
    exec = std::unexpected(std::string("base URL with an init dictionary"));
    // The C++ API has no such overload, so the harness supplies the error itself.
    test = std::unexpected(std::string("base URL with an init dictionary"));
  } else {
    exec = pattern->exec(to_init(inputs[0]));
    test = pattern->test(to_init(inputs[0]));
  }
  ++counts.match_checks;
  if (expected == "error") {
    EXPECT_FALSE(exec.has_value());
    EXPECT_FALSE(test.has_value());
    ++counts.match_errors;
    return;
  }
  ASSERT_TRUE(exec.has_value()) << exec.error();
  ASSERT_TRUE(test.has_value()) << test.error();
  EXPECT_EQ(*test, !expected.is_null()) << "test()";
  if (expected.is_null()) {
    EXPECT_FALSE(exec->has_value()) << "exec() matched";
    return;
  }
  ASSERT_TRUE(exec->has_value()) << "exec() did not match";
  // result.inputs echoes the arguments (the entry's inputs unless it says otherwise).
  json got_inputs = json::array();
  for (const auto& in : (*exec)->inputs) {
    if (const auto* text = std::get_if<std::string>(&in)) {
      got_inputs.push_back(*text);
    } else {
      got_inputs.push_back(from_init(std::get<Init>(in)));
    }
  }
  // An entry with empty inputs was run with Init{}, so the echo to expect is a list holding one
  // empty object.
  const json want_inputs = expected.contains("inputs")
                               ? expected["inputs"]
                               : (inputs.empty() ? json::array({json::object()}) : inputs);
  EXPECT_EQ(got_inputs, want_inputs) << "inputs";
  for (std::size_t i = 0; i < url::pattern::kComponentCount; ++i) {
    const char* name = kComponentNames[i];
    if (!expected.contains(name)) continue;
    const auto& got = (*exec)->components[i];
    EXPECT_EQ(got.input, expected[name]["input"].get<std::string>()) << name << " input";
    std::map<std::string, json> want_groups, got_groups;
    for (const auto& [k, v] : expected[name]["groups"].items()) want_groups[k] = v;
    // An unset group becomes JSON null, so it stays distinct from a group that captured an empty
    // string.
    for (const auto& [k, v] : got.groups) got_groups[k] = v ? json(*v) : json(nullptr);
    // Both sides pass through a std::map, so the order of the groups does not matter.
    EXPECT_EQ(json(got_groups).dump(), json(want_groups).dump()) << name << " groups";
  }
}

TEST(UrlPatternWpt, UrlPatternTestData) {
  std::ifstream file(std::string(LUMORA_WPT_DIR) + "/urlpatterntestdata.json");
  ASSERT_TRUE(file) << "cannot open urlpatterntestdata.json in " << LUMORA_WPT_DIR;
  std::stringstream buffer;
  buffer << file.rdbuf();
  // With exceptions turned off, a syntax error gives a discarded value, which the next check
  // reports as a test failure.
  const json data = json::parse(replace_lone_surrogates(buffer.str()), nullptr, false);
  ASSERT_FALSE(data.is_discarded());
  Counts counts;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const json& entry = data[i];
    ++counts.entries;
    if (is_skipped(entry)) {
      ++counts.skipped;
      continue;
    }
    // The trace lasts for one iteration and names the entry in each failure raised inside
    // check_entry.
    SCOPED_TRACE("entry " + std::to_string(i) + ": pattern " + entry["pattern"].dump() +
                 (entry.contains("inputs") ? " inputs " + entry["inputs"].dump() : ""));
    check_entry(entry, counts);
  }
  std::printf(
      "urlpatterntestdata: %d entries, %d skipped, %d constructed, %d construction errors, "
      "%d component checks, %d match checks (%d errors)\n",
      counts.entries, counts.skipped, counts.constructed, counts.construction_errors,
      counts.component_checks, counts.match_checks, counts.match_errors);
}

}  // namespace
