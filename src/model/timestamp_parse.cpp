// Reading timestamp texts: RFC 3339 read leniently. The text is scanned once from the left, and
// the first part that does not fit decides the message, so a value out of its range is reported
// even when the text goes wrong further on.
//
//   text    = date sep time [fraction] ws offset ws
//   date    = ws year ws "-" ws month ws "-" ws day        year: 1-4 digits, or sign and digits
//   sep     = "T" / "t" / " "
//   time    = ws hour ws ":" ws minute ws ":" ws second    1-2 digits each
//   fraction= "." 1*DIGIT                                  digits past the ninth are skipped
//   offset  = "Z" / "z" / "UTC" (any case) / sign 2DIGIT *(":" / ws) 2DIGIT
//   sign    = "+" / "-" / U+2212;  ws = any run of Unicode white space
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "model/timestamp.h"

namespace orvanta::model {
namespace {

enum class Failure { kNone, kTooShort, kInvalid, kTooLong, kOutOfRange };

const char* message_of(Failure failure) {
  switch (failure) {
    case Failure::kNone:
      return "";
    case Failure::kTooShort:
      return "premature end of input";
    case Failure::kInvalid:
      return "input contains invalid characters";
    case Failure::kTooLong:
      return "trailing input";
    case Failure::kOutOfRange:
      return "input is out of range";
  }
  return "";
}

// The byte length of the Unicode white-space character at the start of `s`, or 0.
std::size_t white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // NEL, NO-BREAK SPACE
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000-U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }
  void skip(std::size_t count) { rest_.remove_prefix(count); }

  void skip_white_space() {
    while (std::size_t length = white_space_length(rest_)) rest_.remove_prefix(length);
  }

  // Between `min` and `max` ASCII digits.
  Failure number(std::size_t min, std::size_t max, std::int64_t& value) {
    if (rest_.size() < min) return Failure::kTooShort;
    value = 0;
    std::size_t count = 0;
    while (count < max && count < rest_.size() && is_ascii_digit(rest_[count])) {
      const int digit = rest_[count] - '0';
      if (value > (INT64_MAX - digit) / 10) return Failure::kOutOfRange;
      value = value * 10 + digit;
      ++count;
    }
    if (count < min) return Failure::kInvalid;
    rest_.remove_prefix(count);
    return Failure::kNone;
  }

  // White space, then a number whose value must lie in [low, high].
  Failure field(std::size_t max_digits, std::int64_t low, std::int64_t high, std::int64_t& value) {
    skip_white_space();
    if (Failure f = number(1, max_digits, value); f != Failure::kNone) return f;
    return value < low || value > high ? Failure::kOutOfRange : Failure::kNone;
  }

  // White space, then the separator.
  Failure separator(char c) {
    skip_white_space();
    if (rest_.empty()) return Failure::kTooShort;
    if (rest_[0] != c) return Failure::kInvalid;
    rest_.remove_prefix(1);
    return Failure::kNone;
  }

 private:
  std::string_view rest_;
};

Failure read_year(Scanner& in, std::int64_t& year) {
  in.skip_white_space();
  const std::string_view rest = in.rest();
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    const bool negative = rest[0] == '-';
    in.skip(1);
    if (Failure f = in.number(1, SIZE_MAX, year); f != Failure::kNone) return f;
    if (negative) year = -year;
  } else if (Failure f = in.number(1, 4, year); f != Failure::kNone) {
    return f;
  }
  return year < INT32_MIN || year > INT32_MAX ? Failure::kOutOfRange : Failure::kNone;
}

Failure read_offset(Scanner& in, std::int64_t& offset_seconds) {
  in.skip_white_space();
  std::string_view rest = in.rest();
  if (rest.size() >= 3 && equal_ignoring_case(rest.substr(0, 3), "utc")) {
    in.skip(3);
    offset_seconds = 0;
    return Failure::kNone;
  }
  if (rest.empty()) return Failure::kTooShort;
  if (rest[0] == 'Z' || rest[0] == 'z') {
    in.skip(1);
    offset_seconds = 0;
    return Failure::kNone;
  }
  bool west = false;
  if (rest[0] == '+') {
    in.skip(1);
  } else if (rest[0] == '-') {
    west = true;
    in.skip(1);
  } else if (rest.starts_with("\u2212")) {
    west = true;
    in.skip(3);
  } else {
    return Failure::kInvalid;
  }
  rest = in.rest();
  if (rest.size() < 2) return Failure::kTooShort;
  if (!is_ascii_digit(rest[0]) || !is_ascii_digit(rest[1])) return Failure::kInvalid;
  const int hours = (rest[0] - '0') * 10 + (rest[1] - '0');
  in.skip(2);
  for (;;) {
    if (!in.rest().empty() && in.rest()[0] == ':') {
      in.skip(1);
    } else if (std::size_t length = white_space_length(in.rest())) {
      in.skip(length);
    } else {
      break;
    }
  }
  rest = in.rest();
  if (rest.size() < 2) return Failure::kTooShort;
  if (!is_ascii_digit(rest[1]) || !is_ascii_digit(rest[0])) return Failure::kInvalid;
  if (rest[0] > '5') return Failure::kOutOfRange;
  const int minutes = (rest[0] - '0') * 10 + (rest[1] - '0');
  in.skip(2);
  offset_seconds = (hours * 3600 + minutes * 60) * (west ? -1 : 1);
  return Failure::kNone;
}

Failure parse(std::string_view text, Timestamp& out) {
  Scanner in(text);
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Failure f = read_year(in, year);
  if (f == Failure::kNone) f = in.separator('-');
  if (f == Failure::kNone) f = in.field(2, 1, 12, month);
  if (f == Failure::kNone) f = in.separator('-');
  if (f == Failure::kNone) f = in.field(2, 1, 31, day);
  if (f != Failure::kNone) return f;

  const std::string_view rest = in.rest();
  if (rest.empty()) return Failure::kTooShort;
  if (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ') return Failure::kInvalid;
  in.skip(1);

  f = in.field(2, 0, 23, hour);
  if (f == Failure::kNone) f = in.separator(':');
  if (f == Failure::kNone) f = in.field(2, 0, 59, minute);
  if (f == Failure::kNone) f = in.separator(':');
  if (f == Failure::kNone) f = in.field(2, 0, 60, second);
  if (f != Failure::kNone) return f;

  std::uint32_t nanos = 0;
  if (in.rest().starts_with('.')) {
    in.skip(1);
    std::int64_t digits_value = 0;
    const std::size_t before = in.rest().size();
    if (Failure nf = in.number(1, 9, digits_value); nf != Failure::kNone) return nf;
    static constexpr std::uint32_t kScale[10] = {
        0, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};
    nanos = static_cast<std::uint32_t>(digits_value) * kScale[before - in.rest().size()];
    while (!in.rest().empty() && is_ascii_digit(in.rest()[0])) in.skip(1);
  }

  std::int64_t offset = 0;
  if (f = read_offset(in, offset); f != Failure::kNone) return f;
  in.skip_white_space();
  if (!in.rest().empty()) return Failure::kTooLong;

  if (offset <= -86400 || offset >= 86400) return Failure::kOutOfRange;
  if (!timestamp_from_civil(year, static_cast<int>(month), static_cast<int>(day),
                            static_cast<int>(hour), static_cast<int>(minute),
                            static_cast<int>(second), nanos, offset, out)) {
    return Failure::kOutOfRange;
  }
  return Failure::kNone;
}

}  // namespace

Result<Timestamp, std::string> parse_timestamp(std::string_view text) {
  Timestamp result;
  if (Failure f = parse(text, result); f != Failure::kNone) return fail(std::string(message_of(f)));
  return result;
}

}  // namespace orvanta::model
