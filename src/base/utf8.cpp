/*
 * Validates a text by cutting one well-formed sequence after another off its front.
 */
#include "base/utf8.h"

namespace orvanta {

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length =
        static_cast<unsigned char>(text.front()) < 0x80 ? 1 : utf8_sequence_length(text);
    // Stopping here also keeps the loop finite, as removing zero bytes would repeat forever.
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace orvanta
