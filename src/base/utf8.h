// UTF-8 validity: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvanta {

bool is_valid_utf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that `text` starts with (1 for an ASCII byte), or
// 0 when `text` is empty or starts with an ill-formed or incomplete sequence.
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace orvanta
