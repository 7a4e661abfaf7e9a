/*
 * Splits a pattern string into typed tokens in one pass from left to right. run() decodes the code
 * point at index_ and either emits a token itself or hands over to the name or regexp scanner;
 * add_token() then moves index_ past what was consumed. The scanners look ahead with next_index_
 * and leave index_ at the start of the current token until they finish. Malformed input goes
 * through process_tokenizing_error(), which ends the run or emits an InvalidChar token, depending
 * on the policy.
 */
#include "url/pattern/tokenizer.h"

#include "url/pattern/code_points.h"

namespace url::pattern {
namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, std::string> run() {
    // Each round either fails or adds a token whose end lies past index_, and that is what ends
    // the loop.
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == '*') {
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      }
      if (code_point_ == '\\') {
        // The backslash is one byte, so at the last byte there is nothing left to escape. This
        // must be checked before the next code point is read.
        if (index_ == input_.size() - 1) {
          if (!process_tokenizing_error(next_index_, index_)) return fail("a trailing \"\\\"");
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        // The token starts at the backslash but its value starts after it: "\*" at offset 0 gives
        // index 0, value "*" and a new index_ of 2.
        add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      }
      if (code_point_ == '}') {
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      }
      if (code_point_ == ':') {
        if (!tokenize_name()) return fail("a \":\" without a valid name");
        continue;
      }
      if (code_point_ == '(') {
        if (!tokenize_regexp()) return fail(regexp_error_);
        continue;
      }
      add_token_with_default_position_and_length(TokenType::Char);
    }
    // The End token has an empty value at offset input_.size(), so even an empty input yields one
    // token.
    add_token_with_default_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  // Returns false when the strict policy turns the error into a failure.
  bool tokenize_name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      const bool first_code_point = name_position == name_start;
      // The code point that ends the name is not consumed, because name_position still points at
      // it. ":id/" gives the Name "id", and the next round starts at "/".
      if (!is_valid_name_code_point(code_point_, first_code_point)) break;
      name_position = next_index_;
    }
    // Under the lenient policy the InvalidChar token covers just the ":", and scanning goes on
    // right behind it.
    if (name_position <= name_start) return process_tokenizing_error(name_start, index_);
    add_token_with_default_length(TokenType::Name, name_position, name_start);
    return true;
  }

  // Scans to the ")" that balances the opening one. Each error path sets regexp_error_ first,
  // since run() reads it when this returns false. Under the lenient policy only the "(" becomes an
  // InvalidChar token, and the text after it is tokenized afresh.
  bool tokenize_regexp() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ >= 0x80) {
        regexp_error_ = "a non-ASCII character in a regular expression group";
        return process_tokenizing_error(regexp_start, index_);
      }
      // The "?" is refused only directly after the opening parenthesis: "(?:a)" fails, while
      // "((?:a)b)" gives the value "(?:a)b".
      if (regexp_position == regexp_start && code_point_ == '?') {
        regexp_error_ = "a regular expression group starting with \"?\"";
        return process_tokenizing_error(regexp_start, index_);
      }
      if (code_point_ == '\\') {
        if (regexp_position == input_.size() - 1) {
          regexp_error_ = "a trailing \"\\\" in a regular expression group";
          return process_tokenizing_error(regexp_start, index_);
        }
        // The escaped character is consumed here together with its backslash, so "\)" and "\(" do
        // not change the depth.
        get_next_code_point();
        if (code_point_ >= 0x80) {
          regexp_error_ = "a non-ASCII character in a regular expression group";
          return process_tokenizing_error(regexp_start, index_);
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          regexp_error_ = "an unclosed regular expression group";
          return process_tokenizing_error(regexp_start, index_);
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        // An inner group has to open with "(?", since a plain "(" would add a capture and shift
        // the group numbers against the name list.
        if (code_point_ != '?') {
          regexp_error_ = "a capturing group inside a regular expression group";
          return process_tokenizing_error(regexp_start, index_);
        }
        // Undoes the one-character lookahead, so the next round scans the "?" itself.
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (depth != 0) {
      regexp_error_ = "an unclosed regular expression group";
      return process_tokenizing_error(regexp_start, index_);
    }
    // regexp_position is already past the closing parenthesis, hence the - 1. "(ab)" at offset 0
    // has start 1 and position 4, so the length is 2.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      regexp_error_ = "an empty regular expression group";
      return process_tokenizing_error(regexp_start, index_);
    }
    add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  void get_next_code_point() { code_point_ = decode_code_point(input_, next_index_); }

  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // index_ is still the token's start here and must be stored before the next line moves it.
    tokens_.push_back({type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      // Reports where the malformed piece begins, not where the scan gave up: for "a(b" the offset
      // is 1.
      error_offset_ = index_;
      return false;
    }
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  std::unexpected<std::string> fail(std::string_view what) const {
    return std::unexpected("Invalid pattern " + quote_for_message(input_) + ": " +
                           std::string(what) + " at offset " + std::to_string(error_offset_));
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // Byte offset where the token being read starts; changed only by add_token().
  std::size_t index_ = 0;
  // Byte offset just past the last decoded code point.
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::size_t error_offset_ = 0;
  std::string regexp_error_;
};

}  // namespace

std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace url::pattern
