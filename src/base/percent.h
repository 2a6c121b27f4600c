// Percent-decoding of URL text.
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// Each "%" followed by two hexadecimal digits (either case) becomes the byte they denote; every
// other byte, a "%" without two digits after it and "+" included, is kept as it is. The result
// may hold any byte, NUL and invalid UTF-8 included.
std::string percent_decode(std::string_view text);

// Appends the decoded `text` to `out`: the same rule, without a new string.
void append_percent_decoded(std::string_view text, std::string& out);

}  // namespace orvanta
