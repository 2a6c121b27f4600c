// UTF-8 validity: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvanta {

bool is_valid_utf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that `text` starts with (1 for an ASCII byte), or
// 0 when `text` is empty or starts with an ill-formed or incomplete sequence. Inline: the JSON
// reader calls it for every non-ASCII character of a string.
constexpr std::size_t utf8_sequence_length(std::string_view text) {
  // Whether byte `k` is there and within [low, high].
  const auto follows = [text](std::size_t k, unsigned char low, unsigned char high) {
    return k < text.size() && static_cast<unsigned char>(text[k]) >= low &&
           static_cast<unsigned char>(text[k]) <= high;
  };
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // overlong below
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // surrogates above
    return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // overlong below
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // beyond U+10FFFF above
    return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace orvanta
