// Test support: googletest shows values in failure messages as compact JSON.
#pragma once

#include <ostream>
#include <string>

#include "json/value.h"
#include "json/writer.h"

namespace orvanta::json {

inline void PrintTo(const Value& v, std::ostream* os) {
  std::string text;
  write(text, v, Style::kCompact);
  *os << text;
}

}  // namespace orvanta::json
