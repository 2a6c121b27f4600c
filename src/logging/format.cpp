/*
 * Builds the parts of a console log line by appending them to the caller's string. A line begins
 * with append_line_start, which writes time, level, span chain and target; the other functions add
 * the message, the fields and the text of a span. Nothing is cleared or inserted, so the order of
 * calls is the order of the text. With `colour` set, styled parts are wrapped in a style and
 * kReset; without it the same characters come out plain.
 */
#include "logging/internal/format.h"

#include "base/utf8.h"

namespace orvanta::logging::internal {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Fills from the right and pads with zeros, so 7 at width 2 gives "07". `value` must not be
// negative and `width` at most 8, the size of the buffer; digits beyond the width are dropped.
void append_digits(std::string& out, long long value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// "\u{" lower-case hex without leading zeros "}".
void append_unicode_escape(std::string& out, unsigned code) {
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && (code >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHexDigits[(code >> shift) & 0xF];
  out += '}';
}

void append_spans(std::string& out, const Span* span) {
  if (span == nullptr) return;
  // Recursing before appending puts the outermost span first.
  append_spans(out, span->parent());
  out += span->context();
}

}  // namespace

void append_styled(std::string& out, bool colour, std::string_view style, std::string_view text) {
  if (colour) out += style;
  out += text;
  if (colour) out += kReset;
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point when) {
  // Computed here rather than by gmtime_r, which takes the C library's time zone lock.
  const long long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  const long long micros_per_day = 86'400'000'000LL;
  long long days = micros / micros_per_day;
  long long of_day = micros % micros_per_day;
  // Division truncates towards zero, so times before 1970 leave a negative rest. One microsecond
  // before the epoch becomes day -1 with 86399999999 microseconds, the last of 1969-12-31.
  if (of_day < 0) {
    of_day += micros_per_day;
    --days;
  }
  // The proleptic Gregorian date of a day count from 1970-01-01, in 400-year eras of 146097 days
  // that start on 1 March, so that a leap day ends its year.
  const long long shifted = days + 719468;
  // Subtracting 146096 makes the division round down for negative days too, which keeps day_of_era
  // within 0 to 146096.
  const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const long long day_of_era = shifted - era * 146097;
  // The corrections take out the leap days before dividing by 365. For day 0, day_of_era is 135080
  // in era 4, giving year_of_era 369, day_of_year 306 and month_index 10: 1 January 1970.
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March hold 153 days (31, 30, 31, 30, 31), and the pattern repeats from
  // August.
  const long long month_index = (5 * day_of_year + 2) / 153;  // from March
  const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  append_digits(out, year, 4);
  out += '-';
  append_digits(out, month, 2);
  out += '-';
  append_digits(out, day, 2);
  out += 'T';
  append_digits(out, of_day / 3'600'000'000LL, 2);
  out += ':';
  append_digits(out, of_day / 60'000'000 % 60, 2);
  out += ':';
  append_digits(out, of_day / 1'000'000 % 60, 2);
  out += '.';
  append_digits(out, of_day % 1'000'000, 6);
  out += 'Z';
}

void append_line_start(std::string& out, bool colour, std::chrono::system_clock::time_point when,
                       Level level, const Span* span, std::string_view target) {
  if (colour) out += kDim;
  append_timestamp(out, when);
  if (colour) out += kReset;
  out += ' ';
  std::string_view label;
  std::string_view style;
  switch (level) {
    case Level::kTrace:
      label = "TRACE";
      style = "\x1b[35m";
      break;
    case Level::kDebug:
      label = "DEBUG";
      style = "\x1b[34m";
      break;
    case Level::kInfo:
      label = " INFO";
      style = "\x1b[32m";
      break;
    case Level::kWarn:
      label = " WARN";
      style = "\x1b[33m";
      break;
    case Level::kError:
      label = "ERROR";
      style = "\x1b[31m";
      break;
  }
  append_styled(out, colour, style, label);
  out += ' ';
  // The space belongs to the span chain, so a line without a span does not get two in a row.
  if (span != nullptr) {
    append_spans(out, span);
    out += ' ';
  }
  append_styled(out, colour, kDim, target);
  append_styled(out, colour, kDim, ":");
  out += ' ';
}

// Escapes characters that would act on a terminal instead of showing, such as ESC, which becomes
// \x1b. Newlines and tabs pass unchanged.
void append_message(std::string& out, std::string_view message) {
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    switch (byte) {
      case 0x07:
      case 0x08:
      case 0x0c:
      case 0x1b:
      case 0x7f:
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
        continue;
      default:
        break;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < message.size()) {
      const auto next = static_cast<unsigned char>(message[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        append_unicode_escape(out, next);
        ++i;
        continue;
      }
    }
    out += message[i];
  }
}

void append_debug(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    const std::size_t length = utf8_sequence_length(text);
    // Only one byte is given up on an invalid sequence, so reading resumes at the very next byte:
    // FF becomes \xFF.
    if (length == 0) {
      out += "\\x";
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 0xF];
      text.remove_prefix(1);
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          append_unicode_escape(out, byte);
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
          // text[1] exists because a valid sequence starting with C2 has two bytes. The second is
          // at least 0x80, so the upper limit alone is tested.
          append_unicode_escape(out, static_cast<unsigned char>(text[1]));
        } else {
          out += text.substr(0, length);
        }
        break;
    }
    text.remove_prefix(length);
  }
  out += '"';
}

void append_field(std::string& out, bool colour, std::string_view name, std::string_view value,
                  bool debug) {
  append_styled(out, colour, kItalic, name);
  append_styled(out, colour, kDim, "=");
  if (debug) {
    append_debug(out, value);
  } else {
    out += value;
  }
}

// append_span_close needs the same `has_fields`, or the braces do not pair up: "name{" ends with
// "}:", a bare "name" with ":".
void append_span_open(std::string& out, bool colour, std::string_view name, bool has_fields) {
  append_styled(out, colour, kBold, name);
  if (has_fields) append_styled(out, colour, kBold, "{");
}

void append_span_close(std::string& out, bool colour, bool has_fields) {
  if (has_fields) append_styled(out, colour, kBold, "}");
  append_styled(out, colour, kDim, ":");
}

}  // namespace orvanta::logging::internal
