#include "http/internal/date_cache.h"

#include <chrono>

namespace orvanta::http::internal {
namespace {

struct DateCache {
  std::int64_t second = -1;
  char text[kHttpDateSize] = {};
};

thread_local DateCache date_cache;

}  // namespace

std::string_view http_date_now() {
  auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  std::int64_t second = now.time_since_epoch().count();
  if (second != date_cache.second) {
    format_http_date(second, date_cache.text);
    date_cache.second = second;
  }
  return std::string_view(date_cache.text, kHttpDateSize);
}

}  // namespace orvanta::http::internal
