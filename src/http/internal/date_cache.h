// The date field of responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/http_date.h"

namespace orvanta::http::internal {

// The current time as an IMF-fixdate (http_date.h), from the calling thread's DateCache; the
// view stays valid until the same thread calls again.
std::string_view http_date_now();

// DateCache: the date text of the current second, kept by each thread.
// Why: every response carries the date, and formatting it costs more than reading the clock, so
// a thread formats it at most once per second of the wall clock and answers from the text kept
// until the second turns.
// Bound: one date text (kHttpDateSize bytes) and its second, per thread.
class DateCache {
 public:
  static DateCache& of_this_thread();

  std::string_view now();

 private:
  std::int64_t second_ = -1;
  char text_[kHttpDateSize] = {};
};

}  // namespace orvanta::http::internal
