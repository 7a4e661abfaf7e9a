#include "acl/glob.h"

#include <cstddef>

#include "url/utf8.h"

namespace acl {
namespace {

// Decodes one code point at `pos` and advances past it. A byte that does not start a
// well-formed sequence counts as one character of its own, mapped above the Unicode range
// so that no class range can contain it by accident.
char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
  const auto byte = static_cast<unsigned char>(s[pos]);
  return url::decode_utf8_code_point(s, pos).value_or(0x110000 + byte);
}

}  // namespace

std::expected<Glob, std::string> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.text_ = std::string(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*') {
      // Consecutive stars mean the same as one.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::AnyRun) {
        glob.tokens_.push_back({Token::Kind::AnyRun, {}, 0, 0, false});
      }
      ++i;
    } else if (c == '?') {
      glob.tokens_.push_back({Token::Kind::AnyOne, {}, 0, 0, false});
      ++i;
    } else if (c == '[') {
      const std::size_t open = i;
      std::size_t j = i + 1;
      bool negated = false;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        negated = true;
        ++j;
      }
      Token token{
          Token::Kind::Class, {}, static_cast<std::uint32_t>(glob.ranges_.size()), 0, negated};
      bool first = true;
      bool closed = false;
      while (j < pattern.size()) {
        if (pattern[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        const char32_t lo = next_code_point(pattern, j);
        char32_t hi = lo;
        // "a-z" is a range; a "-" just before the closing "]" is a member.
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
          ++j;
          hi = next_code_point(pattern, j);
          if (hi < lo) {
            return std::unexpected("invalid range in character class at offset " +
                                   std::to_string(open) + " of glob \"" + glob.text_ + "\"");
          }
        }
        glob.ranges_.push_back({lo, hi});
      }
      if (!closed) {
        return std::unexpected("unclosed character class at offset " + std::to_string(open) +
                               " of glob \"" + glob.text_ + "\"");
      }
      token.range_count = static_cast<std::uint32_t>(glob.ranges_.size()) - token.range_begin;
      glob.tokens_.push_back(std::move(token));
      i = j;
    } else {
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::Literal) {
        glob.tokens_.push_back({Token::Kind::Literal, {}, 0, 0, false});
      }
      glob.tokens_.back().literal.push_back(c);
      ++i;
    }
  }
  return glob;
}

bool Glob::class_contains(const Token& token, char32_t c) const noexcept {
  bool found = false;
  for (std::uint32_t k = 0; k < token.range_count; ++k) {
    const Range& r = ranges_[token.range_begin + k];
    if (c >= r.first && c <= r.last) {
      found = true;
      break;
    }
  }
  return found != token.negated;
}

bool Glob::matches(std::string_view text) const noexcept {
  // Every token other than "*" matches in at most one way at a given position, so one
  // resume point (the latest star) is enough: an earlier star can never do better.
  std::size_t t = 0;
  std::size_t pos = 0;
  std::size_t star_token = tokens_.size();  // none yet
  std::size_t star_pos = 0;
  while (true) {
    bool step_ok = false;
    if (t < tokens_.size()) {
      const Token& token = tokens_[t];
      switch (token.kind) {
        case Token::Kind::AnyRun:
          star_token = t;
          star_pos = pos;
          ++t;
          continue;
        case Token::Kind::Literal:
          if (text.substr(pos).starts_with(token.literal)) {
            pos += token.literal.size();
            step_ok = true;
          }
          break;
        case Token::Kind::AnyOne:
          if (pos < text.size()) {
            next_code_point(text, pos);
            step_ok = true;
          }
          break;
        case Token::Kind::Class:
          if (pos < text.size()) {
            std::size_t p = pos;
            if (class_contains(token, next_code_point(text, p))) {
              pos = p;
              step_ok = true;
            }
          }
          break;
      }
      if (step_ok) {
        ++t;
        continue;
      }
    } else if (pos == text.size()) {
      return true;
    }
    // Mismatch (or pattern exhausted before the text): let the latest star take one more
    // character and retry what follows it.
    if (star_token == tokens_.size() || star_pos >= text.size()) return false;
    next_code_point(text, star_pos);
    pos = star_pos;
    t = star_token + 1;
  }
}

}  // namespace acl
