// The date field of responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/http_date.h"

namespace orvanta::http::internal {

// The current time as an IMF-fixdate (http_date.h). Each thread formats it at most once per second
// of the wall clock; the view stays valid until the same thread calls again.
std::string_view http_date_now();

}  // namespace orvanta::http::internal
