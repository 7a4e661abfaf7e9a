#include "url/utf8.h"

#include <cstdint>

namespace url::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One step of the Encoding Standard's UTF-8 decoder. Returns the length of the well-formed
// sequence at input[i], or 0 when the bytes there are ill-formed; in that case *consumed is
// the number of bytes the decoder swallows before emitting one U+FFFD (at least 1).
std::size_t sequence_length(std::string_view input, std::size_t i, std::size_t* consumed) {
  const auto lead = static_cast<unsigned char>(input[i]);
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
  } else {
    *consumed = 1;
    return 0;
  }
  std::size_t seen = 0;
  while (seen < needed) {
    const std::size_t j = i + 1 + seen;
    if (j >= input.size()) break;
    const auto byte = static_cast<unsigned char>(input[j]);
    if (byte < lower || byte > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++seen;
  }
  if (seen == needed) return needed + 1;
  // The lead and the continuation bytes accepted so far form one ill-formed subpart; the
  // byte that broke the sequence is decoded afresh.
  *consumed = 1 + seen;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view input) noexcept {
  std::size_t i = 0;
  while (i < input.size()) {
    if (static_cast<unsigned char>(input[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t len = sequence_length(input, i, &consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size() + 8);
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t consumed = 0;
    const std::size_t len = sequence_length(input, i, &consumed);
    if (len == 0) {
      out.append(kReplacement);
      i += consumed;
    } else {
      out.append(input.data() + i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace url::detail

namespace url {

std::optional<char32_t> decode_utf8_code_point(std::string_view input, std::size_t& pos) noexcept {
  std::size_t consumed = 0;
  const std::size_t length = detail::sequence_length(input, pos, &consumed);
  if (length == 0) {
    ++pos;
    return std::nullopt;
  }
  const auto lead = static_cast<unsigned char>(input[pos]);
  char32_t code_point = length == 1 ? lead : (lead & (0x7F >> length));
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(input[pos + i]) & 0x3F);
  }
  pos += length;
  return code_point;
}

}  // namespace url
