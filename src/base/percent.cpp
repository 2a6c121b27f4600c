/*
 * Decodes in one pass from left to right; decoded bytes are not looked at again.
 */
#include "base/percent.h"

#include "base/ascii.h"

namespace orvanta {

void append_percent_decoded(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4", i is 1 and 1 + 2 is not below 3, so "%" is
    // kept.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high << 4 | low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_percent_decoded(text, out);
  return out;
}

}  // namespace orvanta
