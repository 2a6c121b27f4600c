// Levels of log events and of the filter that lets them through.
#pragma once

#include <cstdint>

namespace orvanta::logging {

// An event's or a span's level. The values count verbosity: the larger, the more verbose.
enum class Level : std::uint8_t { kError = 1, kWarn, kInfo, kDebug, kTrace };

// The most verbose level a filter lets through, or kOff for none; kInfo lets INFO, WARN and
// ERROR through. The values are those of the filter syntax's numbers 0 to 5.
enum class LevelFilter : std::uint8_t { kOff = 0, kError, kWarn, kInfo, kDebug, kTrace };

constexpr bool passes(Level level, LevelFilter filter) {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

}  // namespace orvanta::logging
