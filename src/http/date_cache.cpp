/*
 * Keeps one formatted HTTP date per thread and rewrites it only when the clock's second changes;
 * the returned view points into that buffer, so a later call may overwrite it.
 */
#include "http/internal/date_cache.h"

#include <chrono>

namespace orvanta::http::internal {

DateCache& DateCache::of_this_thread() {
  thread_local DateCache cache;
  return cache;
}

std::string_view DateCache::now() {
  auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  std::int64_t second = now.time_since_epoch().count();
  if (second != second_) {
    format_http_date(second, text_);
    second_ = second;
  }
  return std::string_view(text_, kHttpDateSize);
}

std::string_view http_date_now() { return DateCache::of_this_thread().now(); }

}  // namespace orvanta::http::internal
