/*
 * Turns ECMAScript regular-expression source into PCRE2 syntax, compiles it and runs matches.
 * Translation is one left-to-right pass over the source: text outside brackets is appended to an
 * output string as it is read, while a bracketed class is first built as a value and then appended
 * whole. The first invalid construct stops the pass with an error text. The compiled code sits
 * behind a once-flag, so the first match on an expression does the JIT step, and the compile too
 * if it was deferred. Both ways of matching go through that step, then hand the subject to PCRE2
 * and sort its result into match, no match or engine error.
 */
#include "url/pattern/regex.h"

// Must come before the include: pcre2.h uses it to map the unsuffixed names such as pcre2_compile
// to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <mutex>

#include "url/pattern/code_points.h"

namespace url::pattern {
namespace {

// ECMAScript WhiteSpace and LineTerminator code points, the members of "\s".
constexpr std::string_view kSpaceMembers =
    "\\t\\n\\x{0b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";
// A negated class rather than PCRE2's own dot, so a dot in the source also refuses "\r", U+2028
// and U+2029.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Includes "/", so "\/" is accepted as an escape both inside and outside a class.
bool is_syntax_character(char c) {
  return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos;
}

// Writing a code point by number strips it of any syntactic meaning, so "]" or "-" can be put into
// a class body as "\x{5d}" or "\x{2d}". The buffer holds the longest 32-bit value: twelve
// characters and the terminator.
void append_code_point_escape(std::string& out, char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%x}", static_cast<unsigned>(c));
  out += buffer;
}

// Good for a single run: the position, counters and output start fresh with the object, and run()
// moves the output away. It keeps a view of the source, which must outlive it.
class Translator {
 public:
  explicit Translator(std::string_view source) : s_(source) {}

  std::expected<std::string, std::string> run(std::uint32_t* capture_count) {
    out_.reserve(s_.size() + 16);
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // A successful call consumes at least one character, so the loop ends. A group still open at
      // the end of the source is not reported here; PCRE2 rejects it when the translated text is
      // compiled.
      if (!outside_char(c)) return std::unexpected(error_);
    }
    if (capture_count != nullptr) *capture_count = captures_;
    return std::move(out_);
  }

 private:
  // Returns false so that callers can record the message and leave in one statement.
  bool fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  // Works in two steps: first update previous_, which decides whether a quantifier may follow,
  // then translate the construct at i_ and move past it.
  bool outside_char(char c) {
    // ECMAScript has nothing to repeat at the start, after "(", "|" or an assertion, and no
    // possessive quantifiers; PCRE2 would instead read "(*" as a verb and "a*+" as
    // possessive, so those are rejected here before PCRE2 sees them.
    if (c == '*' || c == '+' || c == '?' || c == '{') {
      // For "a*?+" the states run Atom, Quantifier, LazyQuantifier, and the "+" is refused. For
      // "a*+" the refusal comes one step earlier, because after a quantifier "?" is the one
      // character allowed to modify it.
      if (previous_ == Previous::Nothing || previous_ == Previous::LazyQuantifier ||
          (previous_ == Previous::Quantifier && c != '?')) {
        return fail("nothing to repeat");
      }
      previous_ =
          previous_ == Previous::Quantifier ? Previous::LazyQuantifier : Previous::Quantifier;
    } else if (c == '|' || c == '^' || c == '$') {
      previous_ = Previous::Nothing;
    } else if (c == '\\' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'b' || s_[i_ + 1] == 'B')) {
      // "\b" and "\B" are assertions, so "\b+" is refused. Other escapes fall through to the last
      // branch and count as atoms.
      previous_ = Previous::Nothing;
    } else if (c == ')') {
      if (groups_.empty()) return fail("unmatched \")\"");
      // A lookaround is an assertion: it cannot be quantified under the "u"/"v" flags.
      previous_ = groups_.back() ? Previous::Nothing : Previous::Atom;
      groups_.pop_back();
    } else if (c != '(') {
      previous_ = Previous::Atom;
    }
    switch (c) {
      case '\\':
        return escape();
      case '.':
        out_ += kDot;
        ++i_;
        return true;
      case '[': {
        ++i_;
        auto atom = character_class();
        if (!atom) return false;
        // The class text is one self-contained atom, plain brackets or a wrapped group, so a
        // quantifier after it repeats the whole class.
        out_ += atom->text();
        return true;
      }
      // Accepts "{2}", "{2,}" and "{2,5}". "{,5}" has no leading digits and fails, as does an
      // unclosed "{2". The bounds are copied without being compared, so their order and size are
      // left to PCRE2.
      case '{': {
        std::size_t j = i_ + 1;
        std::size_t digits = 0;
        while (j < s_.size() && is_ascii_digit(s_[j])) ++j, ++digits;
        if (digits > 0 && j < s_.size() && s_[j] == ',') {
          ++j;
          while (j < s_.size() && is_ascii_digit(s_[j])) ++j;
        }
        if (digits == 0 || j >= s_.size() || s_[j] != '}') return fail("incomplete quantifier");
        out_.append(s_.substr(i_, j + 1 - i_));
        i_ = j + 1;
        return true;
      }
      case '}':
        return fail("lone quantifier brackets");
      case ']':
        return fail("lone \"]\"");
      case '(':
        return group_open();
      default:
        // Bytes are copied one at a time; a multi-byte UTF-8 sequence therefore arrives in the
        // output intact.
        out_ += c;
        ++i_;
        return true;
    }
  }

  bool group_open() {
    // Nothing can be repeated right after an opening parenthesis. This also keeps "(*" from
    // reaching PCRE2 as a verb, since the "*" fails on the next call.
    previous_ = Previous::Nothing;
    const std::string_view rest = s_.substr(i_);
    if (!rest.starts_with("(?")) {
      ++captures_;
      groups_.push_back(false);
      out_ += '(';
      ++i_;
      return true;
    }
    // These are tried before the named form because "(?<=" and "(?<!" also begin with "(?<" and
    // would otherwise be read as group names.
    for (std::string_view form : {"(?:", "(?=", "(?!", "(?<=", "(?<!"}) {
      if (rest.starts_with(form)) {
        // Everything in the list but "(?:" is a lookaround, and the flag makes the closing
        // parenthesis unquantifiable.
        groups_.push_back(form != "(?:");
        out_ += form;
        i_ += form.size();
        return true;
      }
    }
    if (rest.starts_with("(?<")) {
      const std::size_t close = rest.find('>');
      // A close at index 3 means "(?<>", an empty name. Other rules on the name's form are left to
      // PCRE2, which receives it unchanged.
      if (close == std::string_view::npos || close == 3) return fail("invalid capture group name");
      ++captures_;
      groups_.push_back(false);
      out_.append(rest.substr(0, close + 1));
      i_ += close + 1;
      return true;
    }
    return fail("invalid group");
  }

  // --- Character classes, in the "v" flag's syntax (the flag the standard compiles with).
  // PCRE2 has no set operations or nested classes, so a class becomes one atom that matches
  // exactly one code point: a plain PCRE2 class where possible, otherwise lookaheads
  // ("[A&&B]" is "(?=A)B", "[A--B]" is "(?!B)A", a union with nested parts an alternation).
  struct ClassAtom {
    bool simple = true;  // `members` is a non-negated PCRE2 class body
    // Body without brackets, so that several simple atoms can be joined into one class by
    // concatenation.
    std::string members;
    // A complete expression used as it stands when `simple` is false; it must match one code point
    // and hold together under a quantifier.
    std::string composite;
    std::string text() const { return simple ? "[" + members + "]" : composite; }
  };

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool starts(std::string_view t) const { return s_.substr(i_).starts_with(t); }

  // `i_` is just past "[".
  std::optional<ClassAtom> character_class() {
    bool negated = false;
    if (at('^')) {
      negated = true;
      ++i_;
    }
    // The contents parser consumes the closing "]" too, so the negation can be applied to the
    // finished result.
    auto contents = class_contents();
    if (!contents) return std::nullopt;
    if (!negated) return contents;
    ClassAtom out;
    out.simple = false;
    // "[^]" (empty members) matches any code point under PCRE2_ALLOW_EMPTY_CLASS.
    out.composite = contents->simple ? "[^" + contents->members + "]"
                                     : "(?:(?!" + contents->composite + ")(?s:.))";
    return out;
  }

  std::optional<ClassAtom> class_contents() {
    if (at(']')) {
      ++i_;
      return ClassAtom{};  // "[]" never matches
    }
    // Whatever follows the first operand settles what the class is: "&&" or "--" makes it a set
    // operation, and anything else a union.
    auto first = class_operand_or_range(true);
    if (!first) return std::nullopt;
    if (starts("&&") || starts("--")) {
      // One operator holds for the whole class. In "[a&&b--c]" the loop stops at "--", which is
      // not "]", and the class is rejected.
      const std::string op(s_.substr(i_, 2));
      if (first->is_range) return fail_class("a range cannot be a set operand");
      std::vector<ClassAtom> operands{first->atom};
      while (starts(op)) {
        i_ += 2;
        // With ranges disallowed, "[\w&&a-f]" fails at the "-". The range has to be nested, as in
        // "[\w&&[a-f]]".
        auto next = class_operand_or_range(false);
        if (!next) return std::nullopt;
        operands.push_back(next->atom);
      }
      if (!at(']')) return fail_class("invalid set operation in character class");
      ++i_;
      ClassAtom out;
      out.simple = false;
      out.composite = "(?:";
      if (op == "&&") {
        // The lookaheads test the same position without consuming, then the last operand consumes
        // the code point. "[\w&&[a-f]]" becomes "(?:(?=[\w])[\x{61}-\x{66}])".
        for (std::size_t k = 0; k + 1 < operands.size(); ++k) {
          out.composite += "(?=" + operands[k].text() + ")";
        }
        out.composite += operands.back().text();
      } else {
        // Here the first operand does the consuming and the later ones are excluded: "[\w--\d]"
        // becomes "(?:(?![\d])[\w])".
        for (std::size_t k = 1; k < operands.size(); ++k) {
          out.composite += "(?!" + operands[k].text() + ")";
        }
        out.composite += operands.front().text();
      }
      out.composite += ")";
      return out;
    }
    // For a union, simple members are pooled into one class, and composites are kept apart to
    // become alternatives.
    ClassAtom merged;
    std::vector<std::string> others;
    auto add = [&](const ClassAtom& a) {
      if (a.simple) {
        merged.members += a.members;
      } else {
        others.push_back(a.composite);
      }
    };
    add(first->atom);
    while (true) {
      if (i_ >= s_.size()) return fail_class("unterminated character class");
      if (s_[i_] == ']') {
        ++i_;
        break;
      }
      // A set operator after two or more union members is an error, as in "[ab&&c]"; the left side
      // would need its own brackets.
      if (starts("&&") || starts("--"))
        return fail_class("invalid set operation in character class");
      auto next = class_operand_or_range(true);
      if (!next) return std::nullopt;
      add(next->atom);
    }
    // With no composites the result stays simple, so an enclosing class can still fold it in:
    // "[a[bc]]" ends up as one class.
    if (others.empty()) return merged;
    ClassAtom out;
    out.simple = false;
    out.composite = "(?:";
    bool first_alternative = true;
    // The plain part is left out when empty. "[a[^b]]" gives "(?:[\x{61}]|[^\x{62}])", while
    // "[[^b]]" has just the one alternative.
    if (!merged.members.empty()) {
      out.composite += "[" + merged.members + "]";
      first_alternative = false;
    }
    for (const std::string& o : others) {
      if (!first_alternative) out.composite += "|";
      out.composite += o;
      first_alternative = false;
    }
    out.composite += ")";
    return out;
  }

  // Returns nullopt_t, which converts to any optional type, so parsers with different results can
  // share it; unicode_escape_value() uses it outside classes as well.
  std::nullopt_t fail_class(std::string what) {
    fail(std::move(what));
    return std::nullopt;
  }

  struct OperandOrRange {
    ClassAtom atom;
    bool is_range = false;
  };

  // Tells the caller which output was filled: the code point, or the members of an escape such as
  // "\d". On Error the message is already recorded.
  enum class SetCharacter : std::uint8_t { CodePoint, ClassEscape, Error };

  std::optional<OperandOrRange> class_operand_or_range(bool allow_range) {
    if (i_ >= s_.size()) return fail_class("unterminated character class");
    if (s_[i_] == '[') {
      ++i_;
      auto nested = character_class();
      if (!nested) return std::nullopt;
      return OperandOrRange{std::move(*nested), false};
    }
    OperandOrRange out;
    char32_t lo = 0;
    switch (class_set_character(out.atom, lo)) {
      case SetCharacter::Error:
        return std::nullopt;
      case SetCharacter::ClassEscape:
        return out;
      case SetCharacter::CodePoint:
        break;
    }
    // "a-z" is a range, but in "a--b" the first "-" belongs to a subtraction and must stay unread
    // for class_contents().
    if (allow_range && at('-') && !starts("--")) {
      ++i_;
      char32_t hi = 0;
      ClassAtom ignored;
      const SetCharacter kind = class_set_character(ignored, hi);
      if (kind == SetCharacter::Error) return std::nullopt;
      // An escape that stands for a set, as in "a-\d", has no single code point to serve as the
      // upper bound.
      if (kind != SetCharacter::CodePoint) return fail_class("invalid character class range");
      if (hi < lo) return fail_class("range out of order in character class");
      // Both ends are written as numbers, so the "-" between them is the one character with a
      // syntactic role. Equal ends are allowed.
      append_code_point_escape(out.atom.members, lo);
      out.atom.members += '-';
      append_code_point_escape(out.atom.members, hi);
      out.is_range = true;
      return out;
    }
    // Even ordinary letters are written by number. Joined members therefore cannot form a range by
    // accident or open a POSIX class.
    append_code_point_escape(out.atom.members, lo);
    return out;
  }

  // One ClassSetCharacter (its code point) or a class escape such as "\d" (its members).
  SetCharacter class_set_character(ClassAtom& escape_class, char32_t& code_point) {
    const char c = s_[i_];
    if (c == '\\') {
      if (i_ + 1 >= s_.size()) {
        fail("\\ at end of pattern");
        return SetCharacter::Error;
      }
      const char e = s_[i_ + 1];
      switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 'S':
          // "\S" keeps PCRE2's ASCII white-space meaning here (see regex.h).
          escape_class.members = std::string("\\") + e;
          i_ += 2;
          return SetCharacter::ClassEscape;
        case 's':
          escape_class.members = std::string(kSpaceMembers);
          i_ += 2;
          return SetCharacter::ClassEscape;
        case 'p':
        case 'P':
          i_ += 2;
          if (!property_escape(e, escape_class.members)) return SetCharacter::Error;
          return SetCharacter::ClassEscape;
        case 'q':
          fail("class string disjunctions are not supported");
          return SetCharacter::Error;
        default:
          break;
      }
      i_ += 2;
      const auto value = character_escape(e);
      if (!value) return SetCharacter::Error;
      code_point = *value;
      return SetCharacter::CodePoint;
    }
    if (std::string_view("()[]{}/-|").find(c) != std::string_view::npos) {
      fail(std::string("\"") + c + "\" must be escaped in a character class");
      return SetCharacter::Error;
    }
    // Doubled punctuators are reserved under the "v" flag: "[!!]" is an error, whereas a single
    // "!" is an ordinary member.
    if (i_ + 1 < s_.size() && s_[i_ + 1] == c &&
        std::string_view("&!#$%*+,.:;<=>?@^`~").find(c) != std::string_view::npos) {
      fail("reserved double punctuator in character class");
      return SetCharacter::Error;
    }
    code_point = decode_code_point(s_, i_);
    return SetCharacter::CodePoint;
  }

  // A CharacterEscape inside a class; `i_` is just past the escape letter `e`.
  std::optional<char32_t> character_escape(char e) {
    switch (e) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case 'b':
        // Backspace inside a class; outside one, escape() passes "\b" through as a word boundary.
        return 0x08;
      case 'c':
        if (i_ < s_.size() &&
            ((s_[i_] >= 'a' && s_[i_] <= 'z') || (s_[i_] >= 'A' && s_[i_] <= 'Z'))) {
          // The remainder maps both cases of a letter to its control code: "J" is 74 and "j" is
          // 106, and both give 10.
          return static_cast<char32_t>(s_[i_++] % 32);
        }
        fail("invalid class escape");
        return std::nullopt;
      case '0':
        // "\0" followed by a digit would look like an octal escape, so it is an error rather than
        // NUL and a digit.
        if (i_ < s_.size() && is_ascii_digit(s_[i_])) {
          fail("invalid class escape");
          return std::nullopt;
        }
        return 0;
      case 'x':
        if (i_ + 1 < s_.size() && is_hex(s_[i_]) && is_hex(s_[i_ + 1])) {
          const auto v = static_cast<char32_t>(hex_value(s_[i_]) * 16 + hex_value(s_[i_ + 1]));
          i_ += 2;
          return v;
        }
        fail("invalid escape");
        return std::nullopt;
      case 'u':
        return unicode_escape_value();
      default:
        break;
    }
    if (is_syntax_character(e) ||
        std::string_view("&-!#%,:;<=>@`~").find(e) != std::string_view::npos) {
      // The escaped character stands for itself. This is how "-" or "]" gets into a class, since
      // bare they are refused or end it.
      return static_cast<char32_t>(e);
    }
    fail("invalid class escape");
    return std::nullopt;
  }

  // An escape outside a class; `i_` is at the backslash.
  bool escape() {
    if (i_ + 1 >= s_.size()) return fail("\\ at end of pattern");
    const char c = s_[i_ + 1];
    // Moves past the backslash and letter before the switch, so the cases below see i_ at the
    // first character after the letter.
    i_ += 2;
    switch (c) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 'b':
      case 'B':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        // These have the same spelling in PCRE2 and are copied unchanged.
        out_ += '\\';
        out_ += c;
        return true;
      case 's':
        out_ += '[';
        out_ += kSpaceMembers;
        out_ += ']';
        return true;
      case 'S':
        out_ += "[^";
        out_ += kSpaceMembers;
        out_ += ']';
        return true;
      case 'v':
        out_ += "\\x{0b}";
        return true;
      case 'c':
        if (i_ < s_.size() &&
            ((s_[i_] >= 'a' && s_[i_] <= 'z') || (s_[i_] >= 'A' && s_[i_] <= 'Z'))) {
          append_code_point_escape(out_, static_cast<char32_t>(s_[i_] % 32));
          ++i_;
          return true;
        }
        return fail("invalid unicode escape");
      case '0':
        if (i_ < s_.size() && is_ascii_digit(s_[i_])) return fail("invalid decimal escape");
        out_ += "\\x{00}";
        return true;
      case 'x':
        if (i_ + 1 < s_.size() && is_hex(s_[i_]) && is_hex(s_[i_ + 1])) {
          out_ += "\\x{";
          out_.append(s_.substr(i_, 2));
          out_ += '}';
          i_ += 2;
          return true;
        }
        return fail("invalid escape");
      case 'u':
        return unicode_escape();
      case 'k': {
        const std::size_t close = s_.find('>', i_);
        // Refuses a missing "<", a missing ">" and the empty "\k<>". Whether the named group
        // exists is checked by PCRE2 at compile time.
        if (i_ >= s_.size() || s_[i_] != '<' || close == std::string_view::npos ||
            close == i_ + 1) {
          return fail("invalid named reference");
        }
        out_ += "\\k";
        out_.append(s_.substr(i_, close + 1 - i_));
        i_ = close + 1;
        return true;
      }
      case 'p':
      case 'P':
        return property_escape(c, out_);
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      // "\g{N}" is always a back-reference, never an octal escape.
      std::size_t j = i_;
      while (j < s_.size() && is_ascii_digit(s_[j])) ++j;
      // The following digits are all taken, so "\12" becomes "\g{12}" and not group 1 followed by
      // "2".
      out_ += "\\g{";
      out_ += c;
      out_.append(s_.substr(i_, j - i_));
      out_ += '}';
      i_ = j;
      return true;
    }
    if (is_syntax_character(c)) {
      // The backslash is kept because PCRE2 reads a backslash before punctuation as that literal
      // character.
      out_ += '\\';
      out_ += c;
      return true;
    }
    return fail("invalid escape");
  }

  bool unicode_escape() {
    const auto value = unicode_escape_value();
    if (!value) return false;
    append_code_point_escape(out_, *value);
    return true;
  }

  // `i_` is just past "\u".
  std::optional<char32_t> unicode_escape_value() {
    if (i_ < s_.size() && s_[i_] == '{') {
      std::size_t j = i_ + 1;
      char32_t value = 0;
      while (j < s_.size() && is_hex(s_[j])) {
        value = value * 16 + static_cast<char32_t>(hex_value(s_[j]));
        // Checked per digit, not after the loop: the value stays small enough that the next
        // multiplication by 16 cannot overflow, however many digits follow.
        if (value > 0x10FFFF) return fail_class("invalid unicode escape");
        ++j;
      }
      if (j == i_ + 1 || j >= s_.size() || s_[j] != '}')
        return fail_class("invalid unicode escape");
      if (value >= 0xD800 && value <= 0xDFFF) return fail_class("lone surrogate in unicode escape");
      i_ = j + 1;
      return value;
    }
    // Reads exactly four hex digits from a given offset without moving i_, so the second half of a
    // surrogate pair can be inspected before it is accepted.
    auto four = [&](std::size_t from) -> std::optional<char32_t> {
      if (from + 4 > s_.size()) return std::nullopt;
      char32_t v = 0;
      for (std::size_t k = from; k < from + 4; ++k) {
        if (!is_hex(s_[k])) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(hex_value(s_[k]));
      }
      return v;
    };
    const auto lead = four(i_);
    if (!lead) return fail_class("invalid unicode escape");
    i_ += 4;
    char32_t value = *lead;
    if (value >= 0xD800 && value <= 0xDBFF && s_.substr(i_).starts_with("\\u")) {
      const auto trail = four(i_ + 2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (*trail - 0xDC00);
        i_ += 6;
      }
    }
    // Catches a high surrogate without its partner as well as a low one on its own; neither can be
    // encoded in the UTF-8 text PCRE2 works on.
    if (value >= 0xD800 && value <= 0xDFFF) return fail_class("lone surrogate in unicode escape");
    return value;
  }

  // `i_` is just past "\p" or "\P". "Name=Value" becomes PCRE2's "name:value" form.
  bool property_escape(char letter, std::string& into) {
    const std::size_t close = s_.find('}', i_);
    if (i_ >= s_.size() || s_[i_] != '{' || close == std::string_view::npos || close == i_ + 1) {
      return fail("invalid property name");
    }
    std::string body(s_.substr(i_ + 1, close - i_ - 1));
    // The narrow character set keeps PCRE2's own extensions out, such as "^" for negation in
    // "\p{^Lu}". Whether the property exists is decided by PCRE2.
    for (const char c : body) {
      if (!(is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
            c == '=')) {
        return fail("invalid property name");
      }
    }
    if (const auto eq = body.find('='); eq != std::string::npos) {
      const std::string key = body.substr(0, eq);
      const std::string value = body.substr(eq + 1);
      // PCRE2 takes general categories by bare value, so "gc=Lu" becomes "Lu"; scripts keep a key,
      // so "Script=Greek" becomes "sc:Greek".
      if (key == "General_Category" || key == "gc") {
        body = value;
      } else if (key == "Script" || key == "sc") {
        body = "sc:" + value;
      } else if (key == "Script_Extensions" || key == "scx") {
        body = "scx:" + value;
      } else {
        return fail("invalid property name");
      }
    }
    into += '\\';
    into += letter;
    into += '{';
    into += body;
    into += '}';
    i_ = close + 1;
    return true;
  }

  // The argument must already have passed is_hex(); any other character falls into the last line
  // and yields a meaningless number.
  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t captures_ = 0;
  // What the last construct left for a quantifier to act on. The initial Nothing makes a leading
  // "*" an error.
  enum class Previous : std::uint8_t { Nothing, Atom, Quantifier, LazyQuantifier };
  Previous previous_ = Previous::Nothing;
  std::vector<bool> groups_;  // open groups: true for a lookaround
  std::string out_;
  std::string error_;
};

// One small match block per thread for test(): it needs no captures, so one pair is
// enough (PCRE2 then reports a match as 0, "ovector too small", which is still a match).
struct ThreadMatchData {
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  ~ThreadMatchData() { pcre2_match_data_free(data); }
};

// PCRE2's own UTF-8 check costs more than the match itself on short subjects; URL
// components are almost always ASCII, which a plain scan proves cheaply. Anything else
// goes through the full check, since PCRE2_NO_UTF_CHECK on malformed input is undefined.
std::uint32_t utf_check_option(std::string_view subject) noexcept {
  for (const char c : subject) {
    if (static_cast<unsigned char>(c) >= 0x80) return 0;
  }
  return PCRE2_NO_UTF_CHECK;
}

std::string pcre2_error_text(int code) {
  // The size passed to PCRE2 counts code units, which equals sizeof here because a unit is one
  // byte.
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "regular expression error";
  return std::string(reinterpret_cast<const char*>(buffer));
}

// Translates and compiles; `capture_count` (when given) receives the expression's number of
// capturing groups.
std::expected<pcre2_code*, std::string> compile_pcre2(std::string_view ecmascript_source,
                                                      bool ignore_case,
                                                      std::uint32_t* capture_count) {
  std::uint32_t captures = 0;
  auto translated = translate_ecmascript_regexp(ecmascript_source, &captures);
  if (!translated) return std::unexpected(translated.error());
  // A back-reference to a group that did not take part matches the empty string in
  // ECMAScript, hence PCRE2_MATCH_UNSET_BACKREF.
  std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS |
                          PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                    &error_code, &error_offset, nullptr);
  if (code == nullptr) return std::unexpected(pcre2_error_text(error_code));
  // The count is read from the compiled code, so it agrees with the number of ovector pairs that
  // exec() will walk. The deferred path passes null because its caller has already supplied a
  // count.
  if (capture_count != nullptr) {
    std::uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    *capture_count = count;
  }
  // Ownership passes to the caller, which stores it in a Regex::Code whose destructor frees it.
  return code;
}

}  // namespace

// The compiled expression is made ready on first use: JIT-compiled then, and for a deferred
// expression compiled then too. Start-up compiles every access pattern, and most of their
// components never reach the engine (see PatternComponent::Shape), so neither the JIT nor,
// for those, the compiler costs anything until a match needs them.
struct Regex::Code {
  // Null until a deferred expression is compiled, and still null afterwards if that failed.
  pcre2_code* code = nullptr;
  std::string deferred_source;  // ECMAScript source of a deferred expression, until compiled
  bool ignore_case = false;
  // Cannot be moved or copied, so Code lives on the heap behind a pointer and a Regex moves by
  // handing that pointer over.
  std::once_flag once;
  std::string error;  // why a deferred expression did not compile
  ~Code() { pcre2_code_free(code); }

  // Threads that arrive during the first call wait for it, so the code is never seen half
  // prepared. The lambda lets no exception out, which means a failed attempt is final and not
  // repeated on the next match.
  const pcre2_code* ready() noexcept {
    std::call_once(once, [this]() noexcept {
      if (code == nullptr) {
        try {
          auto compiled = compile_pcre2(deferred_source, ignore_case, nullptr);
          if (compiled) {
            code = *compiled;
          } else {
            error = std::move(compiled.error());
          }
          // Swapping with a temporary releases the buffer, which assigning an empty string need
          // not do.
          std::string().swap(deferred_source);
        } catch (...) {
          // An allocation failed: leave the expression unusable rather than end the process.
        }
      }
      // Without a JIT (or when it fails) the interpreter gives the same results, only slower.
      if (code != nullptr) (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    });
    return code;
  }

  // Meant for use after ready() has returned null. An empty error then means the attempt ended in
  // an exception, not in a message from the translator or PCRE2.
  std::string failure() const { return error.empty() ? std::string("out of memory") : error; }
};

std::expected<std::string, std::string> translate_ecmascript_regexp(std::string_view source,
                                                                    std::uint32_t* capture_count) {
  return Translator(source).run(capture_count);
}

std::expected<Regex, std::string> Regex::compile(std::string_view ecmascript_source,
                                                 bool ignore_case) {
  std::uint32_t count = 0;
  auto code = compile_pcre2(ecmascript_source, ignore_case, &count);
  if (!code) return std::unexpected(code.error());
  Regex regex;
  regex.code_ = std::make_unique<Code>();
  // With the code already set, ready() skips compilation and does the JIT step alone. Syntax
  // errors therefore surface here rather than at the first match.
  regex.code_->code = *code;
  regex.capture_count_ = count;
  return regex;
}

// Nothing is checked here. exec() reads as many capture pairs as `capture_count` says, so the
// number must not exceed the groups the source really has.
Regex Regex::deferred(std::string_view ecmascript_source, bool ignore_case,
                      std::uint32_t capture_count) {
  Regex regex;
  regex.code_ = std::make_unique<Code>();
  regex.code_->deferred_source = std::string(ecmascript_source);
  regex.code_->ignore_case = ignore_case;
  regex.capture_count_ = capture_count;
  return regex;
}

std::expected<bool, std::string> Regex::test(std::string_view subject) const noexcept {
  const pcre2_code* code = code_->ready();
  if (code == nullptr) return std::unexpected(code_->failure());
  // Shared by all expressions tested on this thread; the result is read from the return code, so
  // nothing in the block has to survive the call.
  thread_local ThreadMatchData match;
  if (match.data == nullptr) return std::unexpected(std::string("out of memory"));
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             utf_check_option(subject), match.data, nullptr);
  // Zero counts as a match too: it means the single pair could not hold the captures.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  return std::unexpected(pcre2_error_text(rc));
}

std::expected<std::optional<Regex::Captures>, std::string> Regex::exec(
    std::string_view subject) const {
  const pcre2_code* code = code_->ready();
  if (code == nullptr) return std::unexpected(code_->failure());
  // Sized from the pattern, unlike the block in test(), so there is a pair for every group.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (data == nullptr) return std::unexpected(std::string("out of memory"));
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             utf_check_option(subject), data, nullptr);
  if (rc < 0) {
    pcre2_match_data_free(data);
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Captures>{};
    return std::unexpected(pcre2_error_text(rc));
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  Captures captures(capture_count_);
  // Pair 0 is the whole match and is skipped. For "^(a)(b)?$" on "a", pair 1 is (0, 1) and pair 2
  // is unset, giving "a" and nullopt. The captures are views into `subject`, which must outlive
  // them.
  for (std::uint32_t k = 1; k <= capture_count_; ++k) {
    const PCRE2_SIZE start = ovector[2 * k];
    const PCRE2_SIZE end = ovector[2 * k + 1];
    if (start != PCRE2_UNSET) captures[k - 1] = subject.substr(start, end - start);
  }
  pcre2_match_data_free(data);
  return std::optional<Captures>(std::move(captures));
}

// These are defined here because destroying the unique_ptr needs the complete Code type, which the
// header only declares. A moved-from Regex has no Code and must not be matched with until it is
// assigned again.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

}  // namespace url::pattern
