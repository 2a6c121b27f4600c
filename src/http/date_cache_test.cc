#include "http/internal/date_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta::http::internal {
namespace {

std::int64_t seconds_now() {
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

TEST(HttpDate, NowFollowsTheClock) {
  // Retried when the second turns between the readings.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The clock the cache reads: std::time() may lag it by a tick at the turn of a second.
    const std::int64_t before = seconds_now();
    const std::string now(http_date_now());
    const std::int64_t after = seconds_now();
    if (before != after) continue;
    char expected[kHttpDateSize];
    format_http_date(before, expected);
    EXPECT_EQ(now, std::string_view(expected, kHttpDateSize));
    return;
  }
  ADD_FAILURE() << "the clock never held still for a second";
}

}  // namespace
}  // namespace orvanta::http::internal
