// HTTP dates: the fixed-length form written in date and last-modified fields, and the three forms
// a peer may send in conditional request fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanta::http {

inline constexpr std::size_t kHttpDateSize = 29;
// 9999-12-31T23:59:59Z, the last instant an HTTP date can name.
inline constexpr std::int64_t kLastHttpDate = 253402300799;

// Writes `seconds` since the epoch (UTC) in the IMF-fixdate form "Sun, 06 Nov 1994 08:49:37 GMT".
// Seconds outside 0..kLastHttpDate are clamped to that range, which keeps the length fixed.
void format_http_date(std::int64_t seconds, char (&out)[kHttpDateSize]);

// Seconds since the epoch named by `text`, after surrounding white space is trimmed, in any of
// the three forms HTTP/1.1 defines: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete
// RFC 850 form with the full day name and a two-digit year ("Sunday, 06-Nov-94 08:49:37 GMT";
// 00-69 are 2000-2069, 70-99 are 1970-1999) and the asctime form ("Sun Nov  6 08:49:37 1994").
// Names are case-sensitive. nullopt unless the text names a real day of the years 1970 to 9999
// whose weekday matches, with hours up to 23 and minutes and seconds up to 59.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace orvanta::http
