/*
 * Converts between seconds since the epoch and HTTP date text. Formatting splits the seconds into
 * a day number and a time of day and writes each part at a fixed offset. Parsing trims the text
 * and tries three grammars in turn, each reading through a Cursor into a shared Fields; only then
 * are the ranges and the weekday checked, once for all forms. Both directions use the same name
 * tables and the same weekday formula, so the order of the entries matters.
 */
#include "http/http_date.h"

#include <array>

#include "base/ascii.h"
#include "base/civil_date.h"

namespace orvanta::http {
namespace {

// Indexed by (days + 4) % 7, so Sunday must stay first; put_name copies exactly three characters
// of an entry.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongWeekdays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A left-to-right reader over the date text; every step fails the whole parse by returning false.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Consumes text only on a match. name() and the choice of day form in parse_asctime_date rely on
  // a failed try leaving the position unchanged.
  bool literal(std::string_view expected) {
    if (!text_.starts_with(expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  // Exactly `count` decimal digits.
  bool digits(std::size_t count, int& value) {
    // A failure consumes nothing but may leave a partial number in value, so callers use value
    // only after success.
    if (text_.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_ascii_digit(text_[i])) return false;
      value = value * 10 + (text_[i] - '0');
    }
    text_.remove_prefix(count);
    return true;
  }

  // One of `names`; its index.
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // "HH:MM:SS"
  bool time_of_day(int& hour, int& minute, int& second) {
    return digits(2, hour) && literal(":") && digits(2, minute) && literal(":") &&
           digits(2, second);
  }

  bool at_end() const { return text_.empty(); }

 private:
  std::string_view text_;
};

// A grammar that fails halfway leaves some fields set. That does no harm, because each grammar
// writes every field before it can succeed.
struct Fields {
  int weekday = 0;  // 0 = Sunday
  std::int64_t year = 0;
  int month = 0;  // 0-11
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool parse_imf_fixdate(std::string_view text, Fields& f) {
  Cursor in(text);
  int year = 0;
  // For "Sunday, 06-Nov-94 ..." the name "Sun" matches, then ", " fails against "day", and the
  // next grammar gets the text.
  bool ok = in.name(kWeekdays, f.weekday) && in.literal(", ") && in.digits(2, f.day) &&
            in.literal(" ") && in.name(kMonths, f.month) && in.literal(" ") && in.digits(4, year) &&
            in.literal(" ") && in.time_of_day(f.hour, f.minute, f.second) && in.literal(" GMT") &&
            in.at_end();
  f.year = year;
  return ok;
}

bool parse_rfc850_date(std::string_view text, Fields& f) {
  Cursor in(text);
  int year = 0;
  bool ok = in.name(kLongWeekdays, f.weekday) && in.literal(", ") && in.digits(2, f.day) &&
            in.literal("-") && in.name(kMonths, f.month) && in.literal("-") && in.digits(2, year) &&
            in.literal(" ") && in.time_of_day(f.hour, f.minute, f.second) && in.literal(" GMT") &&
            in.at_end();
  f.year = year < 70 ? 2000 + year : 1900 + year;
  return ok;
}

bool parse_asctime_date(std::string_view text, Fields& f) {
  Cursor in(text);
  int year = 0;
  bool ok = in.name(kWeekdays, f.weekday) && in.literal(" ") && in.name(kMonths, f.month) &&
            in.literal(" ");
  // The day is two digits or a space and one digit.
  ok = ok && (in.literal(" ") ? in.digits(1, f.day) : in.digits(2, f.day));
  ok = ok && in.literal(" ") && in.time_of_day(f.hour, f.minute, f.second) && in.literal(" ") &&
       in.digits(4, year) && in.at_end();
  f.year = year;
  return ok;
}

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void format_http_date(std::int64_t seconds, char (&out)[kHttpDateSize]) {
  if (seconds > kLastHttpDate) seconds = kLastHttpDate;
  if (seconds < 0) seconds = 0;
  // The clamp above leaves seconds non-negative, so quotient and remainder are a true day and time
  // of day: 784111777 gives day 9075 and 31777 seconds.
  const std::int64_t days = seconds / 86400;
  const int of_day = static_cast<int>(seconds % 86400);
  const CivilDate date = civil_from_days(days);
  // Holds for 0 to 99 only, which is why the year is written as two halves, 19 and 94 for 1994.
  const auto put_two = [&out](std::size_t at, int value) {
    out[at] = static_cast<char>('0' + value / 10);
    out[at + 1] = static_cast<char>('0' + value % 10);
  };
  const auto put_name = [&out](std::size_t at, std::string_view name) {
    for (std::size_t i = 0; i < 3; ++i) out[at + i] = name[i];
  };
  // "Sun, 06 Nov 1994 08:49:37 GMT"; 1970-01-01 was a Thursday.
  put_name(0, kWeekdays[static_cast<std::size_t>((days + 4) % 7)]);
  out[3] = ',';
  out[4] = ' ';
  put_two(5, date.day);
  out[7] = ' ';
  put_name(8, kMonths[static_cast<std::size_t>(date.month - 1)]);
  out[11] = ' ';
  put_two(12, static_cast<int>(date.year / 100));
  put_two(14, static_cast<int>(date.year % 100));
  out[16] = ' ';
  put_two(17, of_day / 3600);
  out[19] = ':';
  // With of_day 31777, the whole minutes are 529, and 529 % 60 gives 49.
  put_two(20, of_day / 60 % 60);
  out[22] = ':';
  put_two(23, of_day % 60);
  // put_name writes three characters, so the final "T" goes in separately and fills the last
  // index, 28. No terminator is written.
  put_name(25, " GM");
  out[28] = 'T';
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  Fields f;
  if (!parse_imf_fixdate(text, f) && !parse_rfc850_date(text, f) && !parse_asctime_date(text, f)) {
    return std::nullopt;
  }
  const int month = f.month + 1;
  // Has to come before the day computation: the year bound keeps days non-negative, and with it
  // the remainder in the weekday check. The month needs no check, as it comes from a table index.
  if (f.year < 1970 || f.year > 9999 || f.day < 1 || f.day > days_in_month(f.year, month) ||
      f.hour > 23 || f.minute > 59 || f.second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(f.year, month, f.day);
  if ((days + 4) % 7 != f.weekday) return std::nullopt;
  // days is 64 bits wide, so the product is too; the hour and minute terms fit in an int.
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace orvanta::http
