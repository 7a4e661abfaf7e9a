/*
 * Splits a constructor string into URL components by walking its tokens with a state machine. When
 * a token is a delimiter that ends the current component, the text from the component's first
 * token up to that delimiter is cut from the input and stored. Two states only look ahead: once
 * they know what the text is, the walk returns to the component's start and reads it again in the
 * proper state. The protocol is compiled as a pattern of its own, because whether it can match a
 * special scheme decides how the rest is read.
 */
#include "url/pattern/constructor_string_parser.h"

#include <cstdint>
#include <vector>

#include "url/pattern/canonicalization.h"
#include "url/pattern/component.h"
#include "url/pattern/tokenizer.h"

namespace url::pattern {
namespace {

// Init and Authority are the look-ahead states and have no component of their own; Done ends the
// walk.
enum class State : std::uint8_t {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done,
};

// An object serves for one `run`, which moves the result out. The token list must end with an End
// token: its position closes the last component, and `get_safe_token` falls back to the last
// token.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), token_list_(std::move(tokens)) {}

  std::expected<Init, std::string> run() {
    while (token_index_ < token_list_.size()) {
      // The default step is one token. `change_state` and `rewind` set it to 0 after placing
      // `token_index_` themselves, so that the addition at the end of the loop does not skip a
      // token.
      token_increment_ = 1;
      if (token_list_[token_index_].type == TokenType::End) {
        if (state_ == State::Init) {
          // No protocol terminator: the text is relative, starting with the component
          // whose prefix it begins with.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            // Nothing is skipped, as the first token is part of the pathname; a leading "#" or "?"
            // is a delimiter and is left out.
            change_state(State::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::Authority) {
          // No "@" found: there is no user information.
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        // Moving to Done stores the component that is still open.
        change_state(State::Done, 0);
        break;
      }
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      // Inside braces only the closing token gets through to the switch, so the "/" in "{a/b}"
      // cannot end a component.
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_protocol_suffix()) {
            if (auto r = compute_protocol_matches_a_special_scheme_flag(); !r) {
              return std::unexpected(r.error());
            }
            State next_state = State::Pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = State::Authority;
              skip = 3;
            } else if (protocol_matches_a_special_scheme_flag_) {
              next_state = State::Authority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::Authority:
          // An "@" met before any "/", "?" or "#" means that the text read so far is user
          // information, not a host.
          if (is_identity_terminator()) {
            rewind_and_set_state(State::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::Hostname);
          }
          break;
        case State::Username:
          if (is_password_prefix()) {
            change_state(State::Password, 1);
          } else if (is_identity_terminator()) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_identity_terminator()) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          if (is_ipv6_open()) {
            // A ":" between brackets belongs to an IPv6 address: in "[::1]:80" only the last one
            // starts the port.
            ++hostname_ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            --hostname_ipv6_bracket_depth_;
          } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(State::Port, 1);
          } else if (is_pathname_start()) {
            // The "/" is kept as the start of the pathname, unlike the delimiters before a port,
            // search or hash.
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_pathname_start()) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A host without a port means the default port, not any port.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  // Null for Init, Authority and Done, which is how `change_state` knows that there is nothing to
  // store.
  std::optional<std::string>* slot(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool in(State s, std::initializer_list<State> set) {
    for (State x : set) {
      if (s == x) return true;
    }
    return false;
  }

  // Stores the finished component, fills in those passed over, then moves to the new component's
  // first token. The text must be cut first, while `token_index_` still points at the delimiter
  // and `component_start_` at the old start.
  void change_state(State new_state, std::size_t skip) {
    if (auto* component = slot(state_)) *component = make_component_string();
    if (state_ != State::Init && new_state != State::Done) {
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password}) &&
          in(new_state, {State::Port, State::Pathname, State::Search, State::Hash}) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                      State::Hostname, State::Port}) &&
          in(new_state, {State::Search, State::Hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_flag_ ? "/" : "";
      }
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                      State::Hostname, State::Port, State::Pathname}) &&
          new_state == State::Hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // Unlike `change_state`, this stores nothing and keeps `component_start_`, so the same tokens
  // are read again.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lets the look-ahead for two slashes run past the end, where it sees the last token.
  const Token& get_safe_token(std::size_t index) const {
    if (index < token_list_.size()) return token_list_[index];
    return token_list_.back();
  }

  // Comparing the text alone is not enough: the same character can be pattern syntax, and its
  // token then has another type.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = get_safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // A "?" that was tokenized as a modifier still starts the search unless it follows something it
  // can modify. In "/a?b" it starts the search; in "/:a?b" it makes the group optional.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (token_list_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous_token = get_safe_token(token_index_ - 1);
    return previous_token.type != TokenType::Name && previous_token.type != TokenType::Regexp &&
           previous_token.type != TokenType::Close && previous_token.type != TokenType::Asterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return token_list_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return token_list_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  std::string make_component_string() const {
    const Token& token = token_list_[token_index_];
    const Token& component_start_token = get_safe_token(component_start_);
    const std::size_t component_start_input_index = component_start_token.index;
    const std::size_t end_index = token.index;
    return std::string(
        input_.substr(component_start_input_index, end_index - component_start_input_index));
  }

  // Has to run before `change_state` moves `component_start_`, since the protocol text is read
  // from there. One matching scheme is enough, so "http{s}?" counts as special.
  std::expected<void, std::string> compute_protocol_matches_a_special_scheme_flag() {
    const std::string protocol_string = make_component_string();
    auto protocol_component = compile_component(
        protocol_string, static_cast<EncodingCallback>(canonicalize_protocol), kDefaultOptions);
    if (!protocol_component) return std::unexpected(protocol_component.error());
    if (protocol_component_matches_special_scheme(*protocol_component)) {
      protocol_matches_a_special_scheme_flag_ = true;
    }
    return {};
  }

  std::string_view input_;
  std::vector<Token> token_list_;
  Init result_;
  // A token index, not a byte offset; `make_component_string` gets the offset from the token's
  // `index`.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  // Read twice: for the state that follows the protocol and for the default pathname.
  bool protocol_matches_a_special_scheme_flag_ = false;
  State state_ = State::Init;
};

}  // namespace

std::expected<Init, std::string> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::Lenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace url::pattern
