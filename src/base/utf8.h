// UTF-8 validity: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace orvanta {

bool is_valid_utf8(std::string_view text);

}  // namespace orvanta
