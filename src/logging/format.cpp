/*
 * Builds a console log line by appending pieces to the caller's string, so nothing here keeps
 * state and the call order fixes the layout. A line begins with time, level, span contexts and
 * target; the message and fields are appended after it. Span contexts are made beforehand by the
 * open and close pair with the fields in between, and later copied as finished text, colour codes
 * included. Messages and debug values each have their own escaping.
 */
#include "logging/internal/format.h"

#include "base/civil_date.h"
#include "base/digits.h"
#include "base/utf8.h"

namespace orvanta::logging::internal {
namespace {

// "\u{" lower-case hex without leading zeros "}".
void append_unicode_escape(std::string& out, unsigned code) {
  out += "\\u{";
  append_hex(out, code);
  out += '}';
}

// Recurses to the parent before appending, so the outermost context comes first. No separator is
// added: contexts "a:" and "b:" give "a:b:".
void append_spans(std::string& out, const Span* span) {
  if (span == nullptr) return;
  append_spans(out, span->parent());
  out += span->context();
}

}  // namespace

// The reset ends every active style, so styled pieces must follow one another and not nest.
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
  // Division truncates towards zero, so times before 1970 need a borrowed day: -1 microsecond
  // gives day 0 and remainder -1, corrected to day -1 and 86399999999, which is
  // 1969-12-31T23:59:59.999999Z.
  if (of_day < 0) {
    of_day += micros_per_day;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  append_decimal(out, date.year, 4);
  out += '-';
  append_decimal(out, date.month, 2);
  out += '-';
  append_decimal(out, date.day, 2);
  out += 'T';
  append_decimal(out, of_day / 3'600'000'000LL, 2);
  out += ':';
  // For of_day 34013589793 this is 566 whole minutes, and 566 % 60 leaves 26, within hour 9.
  append_decimal(out, of_day / 60'000'000 % 60, 2);
  out += ':';
  append_decimal(out, of_day / 1'000'000 % 60, 2);
  out += '.';
  append_decimal(out, of_day % 1'000'000, 6);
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
  // Labels are padded to five characters so that what follows lines up.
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
  if (span != nullptr) {
    append_spans(out, span);
    out += ' ';
  }
  append_styled(out, colour, kDim, target);
  append_styled(out, colour, kDim, ":");
  out += ' ';
}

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
        out += hex_digit(byte >> 4);
        out += hex_digit(byte & 0xF);
        // Continues the for loop; a break would leave only the switch and append the raw byte as
        // well.
        continue;
      default:
        break;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < message.size()) {
      const auto next = static_cast<unsigned char>(message[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        append_unicode_escape(out, next);
        // Skips the second byte of the pair, already covered by the escape.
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
    // Only one byte is consumed here, so decoding resumes at the very next one and valid text
    // after a bad byte survives.
    if (length == 0) {
      out += "\\x";
      out += upper_hex_digit(byte >> 4);
      out += upper_hex_digit(byte & 0xF);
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
  // No space is written before the name; separating fields is left to the caller.
  append_styled(out, colour, kItalic, name);
  append_styled(out, colour, kDim, "=");
  if (debug) {
    append_debug(out, value);
  } else {
    out += value;
  }
}

void append_span_open(std::string& out, bool colour, std::string_view name, bool has_fields) {
  append_styled(out, colour, kBold, name);
  if (has_fields) append_styled(out, colour, kBold, "{");
}

// Needs the same has_fields as the opening call, or the braces do not match.
void append_span_close(std::string& out, bool colour, bool has_fields) {
  if (has_fields) append_styled(out, colour, kBold, "}");
  append_styled(out, colour, kDim, ":");
}

}  // namespace orvanta::logging::internal
