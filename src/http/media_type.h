// Media types as a Content-Type field names them (RFC 9110, section 8.3.1): type "/" subtype,
// then parameters, each "name=value" with the value a token or a quoted string.
#pragma once

#include <string_view>

namespace orvanta::http {

// Whether a Content-Type value names JSON: a well-formed media type whose type is "application"
// and whose subtype is "json" or ends in "+json", letter case aside, parameters ignored. Blanks
// may stand before the type, after the subtype and around each ";"; a ";" with nothing after it
// ends the list; a value with a byte other than a tab or 0x20 to 0x7E is never well-formed.
bool is_json_content_type(std::string_view value);

}  // namespace orvanta::http
