#include "http/internal/date_cache.h"

#include <chrono>
#include <ctime>

namespace orvanta::http::internal {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void put_two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

void put_three(char* out, const char* text) {
  out[0] = text[0];
  out[1] = text[1];
  out[2] = text[2];
}

struct DateCache {
  std::int64_t second = -1;
  char text[kHttpDateSize] = {};
};

thread_local DateCache date_cache;

}  // namespace

void format_http_date(std::int64_t seconds, char (&out)[kHttpDateSize]) {
  constexpr std::int64_t kLast = 253402300799;  // 9999-12-31T23:59:59Z
  if (seconds > kLast) seconds = kLast;
  if (seconds < 0) seconds = 0;
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  int year = parts.tm_year + 1900;
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  put_three(out, kWeekdays[parts.tm_wday]);
  out[3] = ',';
  out[4] = ' ';
  put_two_digits(out + 5, parts.tm_mday);
  out[7] = ' ';
  put_three(out + 8, kMonths[parts.tm_mon]);
  out[11] = ' ';
  put_two_digits(out + 12, year / 100);
  put_two_digits(out + 14, year % 100);
  out[16] = ' ';
  put_two_digits(out + 17, parts.tm_hour);
  out[19] = ':';
  put_two_digits(out + 20, parts.tm_min);
  out[22] = ':';
  put_two_digits(out + 23, parts.tm_sec);
  put_three(out + 25, " GM");
  out[28] = 'T';
}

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
