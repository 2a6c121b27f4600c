// The fuzz targets' checks: a broken invariant aborts, which libFuzzer reports as a crash with the
// input that caused it. (File and line come from the builtins because clang 14 has no
// std::source_location with this standard library.)
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvanta::fuzz {

inline void check(bool condition, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken at %s:%u\n", file, line);
  std::abort();
}

}  // namespace orvanta::fuzz
