/*
 * Pins the exact text of a console line, escape sequences included, by building it piece by piece
 * in a string and comparing the whole. A span's context is formatted first and stored in a Span;
 * append_line_start then copies it into the line, and the message and fields follow. The pieces
 * put no space before a field, so the code here adds the separators itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "logging/internal/format.h"

namespace orvanta::logging::internal {
namespace {

using namespace std::chrono;
using namespace std::string_view_literals;

// The tick of system_clock differs between standard libraries, so the cast is explicit: it
// compiles even where the tick is coarser than a microsecond.
system_clock::time_point at(long long micros_since_epoch) {
  return system_clock::time_point(
      duration_cast<system_clock::duration>(microseconds(micros_since_epoch)));
}

const system_clock::time_point kWhen = at(1741944413'589793);  // 2025-03-14T09:26:53.589793Z

// The request span as the tracing layer makes it.
std::string request_context(bool colour) {
  std::string context;
  // The last argument says that fields follow and writes the "{". append_span_close must get the
  // same value, or the braces do not pair up.
  append_span_open(context, colour, "request", true);
  append_field(context, colour, "method", "GET", false);
  context += ' ';
  append_field(context, colour, "uri", "/app.js", false);
  context += ' ';
  append_field(context, colour, "version", "HTTP/1.1", false);
  append_span_close(context, colour, true);
  return context;
}

TEST(LineFormat, Timestamp) {
  struct Case {
    long long micros;
    std::string_view text;
  };
  // The cases sit on calendar edges: 7 microseconds must be padded to 000007, 2000 is a leap year,
  // and 2100 is not, so its 1 March is day 60 of the year.
  const Case cases[] = {
      {1741944413'589793, "2025-03-14T09:26:53.589793Z"},
      {946681200'000007, "1999-12-31T23:00:00.000007Z"},
      {951825600'000000, "2000-02-29T12:00:00.000000Z"},
      {4107542400'999999, "2100-03-01T00:00:00.999999Z"},
      {0, "1970-01-01T00:00:00.000000Z"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_timestamp(out, at(c.micros));
    EXPECT_EQ(out, c.text);
  }
}

TEST(LineFormat, EventInsideASpan) {
  const Span span(nullptr, request_context(false));
  std::string line;
  append_line_start(line, false, kWhen, Level::kDebug, &span, "T");
  append_message(line, "finished processing request");
  line += ' ';
  append_field(line, false, "latency", "1 ms", false);
  line += ' ';
  // In debug form the value gains outer quotes and a backslash before each inner one, while the
  // plain value "1 ms" stays bare despite its space.
  append_field(line, false, "body", "say \"hi\"", true);
  EXPECT_EQ(
      line,
      "2025-03-14T09:26:53.589793Z DEBUG request{method=GET uri=/app.js "
      "version=HTTP/1.1}: T: finished processing request latency=1 ms body=\"say \\\"hi\\\"\"");
}

TEST(LineFormat, EventInsideASpanWithColour) {
  // The context is stored already formatted, so it needs the same colour flag as the line it will
  // appear in.
  const Span span(nullptr, request_context(true));
  std::string line;
  append_line_start(line, true, kWhen, Level::kDebug, &span, "T");
  append_message(line, "finished");
  line += ' ';
  append_field(line, true, "status", "200", false);
  EXPECT_EQ(line,
            "\x1b[2m2025-03-14T09:26:53.589793Z\x1b[0m \x1b[34mDEBUG\x1b[0m "
            "\x1b[1mrequest\x1b[0m\x1b[1m{\x1b[0m"
            "\x1b[3mmethod\x1b[0m\x1b[2m=\x1b[0mGET "
            "\x1b[3muri\x1b[0m\x1b[2m=\x1b[0m/app.js "
            "\x1b[3mversion\x1b[0m\x1b[2m=\x1b[0mHTTP/1.1"
            "\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m "
            "\x1b[2mT\x1b[0m\x1b[2m:\x1b[0m finished "
            "\x1b[3mstatus\x1b[0m\x1b[2m=\x1b[0m200");
}

TEST(LineFormat, LevelsAndSpansOutermostFirst) {
  struct Case {
    Level level;
    std::string_view plain;
    std::string_view coloured;
  };
  // Names are padded on the left to five columns, and the padding space lies inside the colour
  // sequence.
  const Case cases[] = {
      {Level::kTrace, "TRACE", "\x1b[35mTRACE\x1b[0m"},
      {Level::kDebug, "DEBUG", "\x1b[34mDEBUG\x1b[0m"},
      {Level::kInfo, " INFO", "\x1b[32m INFO\x1b[0m"},
      {Level::kWarn, " WARN", "\x1b[33m WARN\x1b[0m"},
      {Level::kError, "ERROR", "\x1b[31mERROR\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    std::string line;
    append_line_start(line, false, kWhen, c.level, nullptr, "orvanta::x");
    EXPECT_EQ(line, "2025-03-14T09:26:53.589793Z " + std::string(c.plain) + " orvanta::x: ");
    line.clear();
    append_line_start(line, true, kWhen, c.level, nullptr, "t");
    EXPECT_EQ(line, "\x1b[2m2025-03-14T09:26:53.589793Z\x1b[0m " + std::string(c.coloured) +
                        " \x1b[2mt\x1b[0m\x1b[2m:\x1b[0m ");
  }

  std::string context;
  append_span_open(context, false, "outer", false);
  append_span_close(context, false, false);
  const Span outer(nullptr, context);
  // The inner span keeps only a pointer to the outer one, which is therefore declared first and
  // destroyed last.
  const Span inner(&outer, request_context(false));
  std::string line;
  append_line_start(line, false, kWhen, Level::kInfo, &inner, "t");
  EXPECT_EQ(line,
            "2025-03-14T09:26:53.589793Z  INFO outer:request{method=GET uri=/app.js "
            "version=HTTP/1.1}: t: ");
}

TEST(LineFormat, Escapes) {
  std::string message;
  // The literal is split because a hex escape swallows every hex digit after it: "\x07b" would be
  // read as one character. U+00A0 lies just past the escaped range and stays as it is.
  append_message(message,
                 "a\x07"
                 "b\x08"
                 "c\x0c\x1b\x7f\u0080\u009f\u00a0\t\n\x01\"\\end");
  EXPECT_EQ(message, "a\\x07b\\x08c\\x0c\\x1b\\x7f\\u{80}\\u{9f}\u00a0\t\n\x01\"\\end");

  std::string debug;
  // The sv suffix keeps the length, so the text does not end at its NUL byte. E2 82 begins a
  // three-byte sequence that x cuts short, so both bytes come out as \xHH.
  append_debug(debug, "q\"b\\n\nr\rt\tz\0c\x01\x1f\x7f\u0085\u00e9\xff\xe2\x82x"sv);
  EXPECT_EQ(debug,
            "\"q\\\"b\\\\n\\nr\\rt\\tz\\0c\\u{1}\\u{1f}\\u{7f}\\u{85}\u00e9\\xFF\\xE2\\x82x\"");
}

}  // namespace
}  // namespace orvanta::logging::internal
