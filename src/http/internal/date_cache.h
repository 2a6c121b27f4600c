// The date field of responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvanta::http::internal {

inline constexpr std::size_t kHttpDateSize = 29;

// Writes `seconds` since the epoch (UTC) in the fixed-length form "Sun, 06 Nov 1994 08:49:37 GMT".
// Years past 9999 are written as 9999-12-31 23:59:59, which keeps the length fixed.
void format_http_date(std::int64_t seconds, char (&out)[kHttpDateSize]);

// The current time in that form. Each thread formats it at most once per second of the wall
// clock; the view stays valid until the same thread calls again.
std::string_view http_date_now();

}  // namespace orvanta::http::internal
