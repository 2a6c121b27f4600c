// A first console log: one global level from ORVANTA_LOG (a level name), INFO when unset or not
// understood. Per-target directives come with the full filter.
#include "logging/log.h"

#include <strings.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "logging/console.h"

namespace orvanta::logging {
namespace {

constexpr int kOff = 5;  // above every level: nothing passes

std::atomic<int> threshold{kOff};
std::atomic<bool> colour{true};

int parse_level(const char* text) {
  static constexpr std::array<const char*, 6> kNames = {"trace", "debug", "info",
                                                        "warn",  "error", "off"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (strcasecmp(text, kNames[i]) == 0) return static_cast<int>(i);
  }
  return static_cast<int>(Level::kInfo);
}

void append_timestamp(std::string& line) {
  auto now = std::chrono::system_clock::now();
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  line += buffer;
}

}  // namespace

void init() {
  const char* no_colour = std::getenv("NO_COLOR");
  colour = !(no_colour != nullptr && *no_colour != '\0');
  const char* filter = std::getenv("ORVANTA_LOG");
  threshold = filter == nullptr ? static_cast<int>(Level::kInfo) : parse_level(filter);
}

bool enabled(Level level, std::string_view /*target*/) {
  return static_cast<int>(level) >= threshold.load(std::memory_order_relaxed);
}

void emit(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  static constexpr std::array<const char*, 5> kLabels = {"TRACE", "DEBUG", " INFO", " WARN",
                                                         "ERROR"};
  static constexpr std::array<const char*, 5> kColours = {"\x1b[35m", "\x1b[34m", "\x1b[32m",
                                                          "\x1b[33m", "\x1b[31m"};
  thread_local std::string line;
  line.clear();
  const bool coloured = colour.load(std::memory_order_relaxed);
  const auto index = static_cast<std::size_t>(level);
  if (coloured) line += "\x1b[2m";
  append_timestamp(line);
  if (coloured) line += "\x1b[0m";
  line += ' ';
  if (coloured) line += kColours[index];
  line += kLabels[index];
  if (coloured) line += "\x1b[0m";
  line += ' ';
  if (coloured) line += "\x1b[2m";
  line += target;
  line += ':';
  if (coloured) line += "\x1b[0m";
  line += ' ';
  line += message;
  line += '\n';
  write_stdout(line);
}

}  // namespace orvanta::logging
