// The console log: leveled events, filtered by the environment, one line each on standard output.
#pragma once

#include <string_view>

namespace orvanta::logging {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError };

// Reads the environment and installs the filter. Called once, first thing at start-up; events
// emitted before it are dropped.
void init();

// Whether an event of `level` from `target` passes the filter; check before formatting fields.
bool enabled(Level level, std::string_view target);

// Writes one event line: UTC timestamp with microseconds, the level, the target, the message.
void emit(Level level, std::string_view target, std::string_view message);

}  // namespace orvanta::logging
