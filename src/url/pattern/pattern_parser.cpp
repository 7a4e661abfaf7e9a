/*
 * Turns the pattern text of a component into a list of parts in one pass over its tokens. Plain
 * characters gather in a pending text, which is encoded and becomes a fixed-text part just before
 * a group or the end of the pattern. Groups are added with their name, prefix, suffix and
 * modifier. The consume helpers share one index and move it only when the next token has the type
 * asked for, so the order in which they are tried is what defines the grammar.
 */
#include "url/pattern/pattern_parser.h"
#include "url/pattern/code_points.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "url/pattern/regular_expression_generation.h"
#include "url/pattern/tokenizer.h"

namespace url::pattern {
namespace {

class PatternParser {
 public:
  // `segment_wildcard_regexp_` is built from the parameter and not from `options_`, which is
  // declared later and so is not yet initialized at that point.
  PatternParser(std::string_view input, std::vector<Token> tokens, const PatternOptions& options,
                EncodingCallback encoding_callback)
      : input_(input),
        token_list_(std::move(tokens)),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)),
        options_(options) {}

  // With the pathname options, "/a/:id?" first gathers "/" and "a" as pending text. The second "/"
  // is the prefix code point and stays with the name, so the result is the fixed text "/a" and an
  // optional segment wildcard "id" with prefix "/".
  std::expected<PartList, std::string> run() {
    while (index_ < token_list_.size()) {
      const Token* char_token = try_to_consume_token(TokenType::Char);
      const Token* name_token = try_to_consume_token(TokenType::Name);
      const Token* regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::string prefix;
        if (char_token != nullptr) prefix = std::string(char_token->value);
        // A character before a group is its prefix only if it is the prefix code point. In "/a:id"
        // the "a" is ordinary text and joins the pending "/".
        if (!prefix.empty() && prefix != options_.prefix_code_point) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto r = maybe_add_part_from_pending_fixed_value(); !r)
          return std::unexpected(r.error());
        const Token* modifier_token = try_to_consume_modifier_token();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) fixed_token = try_to_consume_token(TokenType::EscapedChar);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      const Token* open_token = try_to_consume_token(TokenType::Open);
      if (open_token != nullptr) {
        // This call takes all text up to a group or the closing brace, so when the braces hold
        // only text, the suffix below is empty.
        const std::string prefix = consume_text();
        name_token = try_to_consume_token(TokenType::Name);
        regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
        const std::string suffix = consume_text();
        if (auto r = consume_required_token(TokenType::Close); !r)
          return std::unexpected(r.error());
        const Token* modifier_token = try_to_consume_modifier_token();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      // Only the End token is accepted from here on, so a stray modifier is an error. Pending text
      // is flushed first to become the last part.
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
      if (auto r = consume_required_token(TokenType::End); !r) return std::unexpected(r.error());
    }
    return std::move(part_list_);
  }

 private:
  // The returned pointer stays valid because `token_list_` does not change after construction.
  // There is no bounds check: the list has to end with an End token, which `run` consumes as its
  // last step.
  const Token* try_to_consume_token(TokenType type) {
    const Token& next_token = token_list_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }

  // A "*" has its own token type, as it can also be a wildcard, so it is tried separately from the
  // other modifiers.
  const Token* try_to_consume_modifier_token() {
    const Token* token = try_to_consume_token(TokenType::OtherModifier);
    if (token != nullptr) return token;
    return try_to_consume_token(TokenType::Asterisk);
  }

  const Token* try_to_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_to_consume_token(TokenType::Regexp);
    // After a name, a "*" is left in place to be read as the modifier: ":a*" is a repeated group,
    // not a name followed by a wildcard.
    if (name_token == nullptr && token == nullptr)
      token = try_to_consume_token(TokenType::Asterisk);
    return token;
  }

  std::expected<void, std::string> consume_required_token(TokenType type) {
    if (try_to_consume_token(type) != nullptr) return {};
    const Token& found = token_list_[index_];
    return std::unexpected("Invalid pattern " + quote_for_message(input_) + ": unexpected " +
                           (found.type == TokenType::End ? std::string("end")
                                                         : "\"" + std::string(found.value) + "\"") +
                           " at offset " + std::to_string(found.index));
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_to_consume_token(TokenType::Char);
      if (token == nullptr) token = try_to_consume_token(TokenType::EscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  std::expected<void, std::string> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return std::unexpected(encoded_value.error());
    pending_fixed_value_.clear();
    part_list_.push_back(
        {PartType::FixedText, std::move(*encoded_value), PartModifier::None, {}, {}, {}});
    return {};
  }

  std::expected<void, std::string> add_part(const std::string& prefix, const Token* name_token,
                                            const Token* regexp_or_wildcard_token,
                                            const std::string& suffix,
                                            const Token* modifier_token) {
    PartModifier modifier = PartModifier::None;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") {
        modifier = PartModifier::Optional;
      } else if (modifier_token->value == "*") {
        modifier = PartModifier::ZeroOrMore;
      } else if (modifier_token->value == "+") {
        modifier = PartModifier::OneOrMore;
      }
    }
    // Braces around plain text without a modifier change nothing, so the text rejoins the pending
    // text: "a{b}c" ends up as the single part "abc".
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::None) {
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // Empty braces with a modifier, as in "{}?", add no part.
      if (prefix.empty()) return {};
      auto encoded_value = encoding_callback_(prefix);
      if (!encoded_value) return std::unexpected(encoded_value.error());
      part_list_.push_back({PartType::FixedText, std::move(*encoded_value), modifier, {}, {}, {}});
      return {};
    }
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::Regexp;
    // The comparison is by text, so "(.*)" becomes the same kind of part as "*", and a group that
    // spells out the segment wildcard's expression becomes a segment wildcard. The value is
    // cleared because the type now implies it.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else if (regexp_or_wildcard_token != nullptr) {
      name = std::to_string(next_numeric_name_);
      ++next_numeric_name_;
    }
    // The check also records the name, so it must run just once for a part.
    if (is_duplicate_name(name)) {
      return std::unexpected("Invalid pattern " + quote_for_message(input_) +
                             ": duplicate group name \"" + name + "\"");
    }
    // Prefix and suffix are encoded separately from the text around them, and the callback is
    // called even when they are empty.
    auto encoded_prefix = encoding_callback_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encoding_callback_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    part_list_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  // A set, not a scan of the part list: a pattern of many groups stays linear.
  bool is_duplicate_name(const std::string& name) { return !names_.insert(name).second; }

  std::string_view input_;
  std::vector<Token> token_list_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  PatternOptions options_;
  PartList part_list_;
  std::unordered_set<std::string> names_;
  // Holds text as written in the pattern; it is encoded only when it is flushed into a part.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

}  // namespace

std::expected<PartList, std::string> parse_pattern_string(std::string_view input,
                                                          const PatternOptions& options,
                                                          EncodingCallback encoding_callback) {
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(input, std::move(*tokens), options, encoding_callback).run();
}

}  // namespace url::pattern
