// The pieces of a console log line. Each appends to `out`; `colour` adds the escape sequences.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "logging/level.h"
#include "logging/log.h"

namespace orvanta::logging::internal {

inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kDim = "\x1b[2m";
inline constexpr std::string_view kItalic = "\x1b[3m";
inline constexpr std::string_view kReset = "\x1b[0m";

// `text`, between `style` and the reset sequence when `colour` is on.
void append_styled(std::string& out, bool colour, std::string_view style, std::string_view text);

// "2025-03-14T09:26:53.589793Z": UTC, microseconds.
void append_timestamp(std::string& out, std::chrono::system_clock::time_point when);

// Timestamp, level, the spans from the outermost inwards and the target, each followed by one
// space: everything before the message.
void append_line_start(std::string& out, bool colour, std::chrono::system_clock::time_point when,
                       Level level, const Span* span, std::string_view target);

// The message, with BEL, BS, FF, ESC, DEL and U+0080 to U+009F written as escapes.
void append_message(std::string& out, std::string_view message);

// `text` in double quotes, with quotes, backslashes and control characters escaped and bytes
// that are not UTF-8 written as \xHH.
void append_debug(std::string& out, std::string_view text);

// "name=value": the value as it is, or in its debug form.
void append_field(std::string& out, bool colour, std::string_view name, std::string_view value,
                  bool debug);

// A span's context as it appears in lines: "name{fields}:", the fields already formatted
// (empty: no braces). Built in two steps so that the fields can be appended in between.
void append_span_open(std::string& out, bool colour, std::string_view name, bool has_fields);
void append_span_close(std::string& out, bool colour, bool has_fields);

}  // namespace orvanta::logging::internal
