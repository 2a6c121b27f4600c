// What the console log takes from the environment, read apart from installing it.
#pragma once

#include <string>
#include <string_view>

#include "logging/filter.h"

namespace orvanta::logging::internal {

inline constexpr std::string_view kFilterVariable = "ORVANTA_LOG";

struct Settings {
  Filter filter;
  bool colour = true;
  std::string warning;  // a line for standard error when the filter variable was not usable
};

// The settings for these values of the filter variable and NO_COLOR (null: unset). Unset, the
// filter is the default one; not UTF-8, the default one with a warning; not parsable, the empty
// filter with a warning. Colour is on unless NO_COLOR is set and not empty.
Settings read_settings(const char* filter_variable, const char* no_color);

// Installs the console log for the whole process; false, changing nothing, when one was
// installed before.
bool install(Settings settings);

}  // namespace orvanta::logging::internal
