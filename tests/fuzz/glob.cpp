// Globs. Fields: pattern, text. Oracle: a reference written from the documented rules agrees
// with acl::Glob on which patterns compile and, for patterns that are well-formed UTF-8, on
// which texts match. (A pattern with stray bytes can match part of a multi-byte character
// byte-wise; the reference works in whole characters, so it has no answer there.)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/glob.h"
#include "fuzz_support.h"

namespace {

// A character: a code point, or an ill-formed byte as a value above the Unicode range.
using Char = std::uint32_t;

// Strict UTF-8 decoding, written out afresh: no overlong forms, no surrogates, nothing above
// U+10FFFF; a byte that starts no well-formed sequence is one character of its own.
std::vector<Char> decode(std::string_view s, bool& well_formed) {
  std::vector<Char> out;
  well_formed = true;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    Char cp = 0;
    Char min = 0;
    if (b0 < 0x80) {
      n = 1, cp = b0;
    } else if (b0 >= 0xC0 && b0 < 0xE0) {
      n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 < 0xF8) {
      n = 4, cp = b0 & 0x07, min = 0x10000;
    }
    bool ok = n != 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += n;
    } else {
      out.push_back(0x110000 + b0);
      well_formed = false;
      ++i;
    }
  }
  return out;
}

struct Item {
  enum Kind { literal, any_one, any_run, set } kind;
  Char c = 0;
  bool negated = false;
  std::vector<std::pair<Char, Char>> ranges;
};

// The pattern as items; nullopt where it does not compile (an unclosed "[" or a range whose
// end comes before its start).
std::optional<std::vector<Item>> compile(const std::vector<Char>& p) {
  std::vector<Item> items;
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] == '*') {
      items.push_back({Item::any_run, 0, false, {}});
      ++i;
    } else if (p[i] == '?') {
      items.push_back({Item::any_one, 0, false, {}});
      ++i;
    } else if (p[i] == '[') {
      Item item{Item::set, 0, false, {}};
      std::size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        item.negated = true;
        ++j;
      }
      // The first member may be "]"; afterwards "]" closes the class.
      bool closed = false;
      for (bool first = true; j < p.size(); first = false) {
        if (p[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        const Char lo = p[j++];
        Char hi = lo;
        // "x-y" is a range unless the "-" is the last member.
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
          hi = p[j + 1];
          j += 2;
          if (hi < lo) return std::nullopt;
        }
        item.ranges.emplace_back(lo, hi);
      }
      if (!closed) return std::nullopt;
      items.push_back(std::move(item));
      i = j;
    } else {
      items.push_back({Item::literal, p[i], false, {}});
      ++i;
    }
  }
  return items;
}

bool item_matches(const Item& item, Char c) {
  if (item.kind == Item::literal) return c == item.c;
  if (item.kind == Item::any_one) return true;
  bool in = false;
  for (auto [lo, hi] : item.ranges) in = in || (c >= lo && c <= hi);
  return in != item.negated;
}

// Whole-text match by dynamic programming over (item, character) positions.
bool matches(const std::vector<Item>& items, const std::vector<Char>& text) {
  const std::size_t n = text.size();
  // reach[t]: the items so far can consume exactly text[0, t).
  std::vector<char> reach(n + 1, 0);
  reach[0] = 1;
  for (const Item& item : items) {
    std::vector<char> next(n + 1, 0);
    if (item.kind == Item::any_run) {
      bool any = false;
      for (std::size_t t = 0; t <= n; ++t) {
        any = any || reach[t];
        next[t] = any;
      }
    } else {
      for (std::size_t t = 0; t < n; ++t) next[t + 1] = reach[t] && item_matches(item, text[t]);
    }
    reach.swap(next);
  }
  return reach[n];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::fields(fuzz::as_text(data, size), 2);
  const std::string_view pattern = f[0];
  const std::string_view text = f.size() > 1 ? f[1] : std::string_view{};
  // The reference is quadratic: keep inputs small enough for it to stay quick.
  if (pattern.size() > 512 || text.size() > 2048) return 0;

  auto glob = acl::Glob::compile(pattern);
  bool pattern_well_formed = true;
  const auto reference = compile(decode(pattern, pattern_well_formed));
  fuzz::check(glob.has_value() == reference.has_value(), "compiles differently",
              std::string(pattern) + (glob ? " compiled" : " failed: " + glob.error()));
  if (!glob) {
    fuzz::check(!glob.error().empty(), "empty compile error");
    return 0;
  }
  fuzz::check(glob->text() == pattern, "pattern text not kept");
  const bool got = glob->matches(text);
  if (pattern_well_formed) {
    bool text_well_formed = true;
    const bool want = matches(*reference, decode(text, text_well_formed));
    fuzz::check(got == want, "matches differently",
                "glob \"" + std::string(pattern) + "\" text \"" + std::string(text) +
                    "\": " + (got ? "matched" : "did not match"));
  }
  return 0;
}
