// Running one job in parts on threads of their own, for work that splits into independent parts
// of about equal cost (reading and parsing a large data file at start-up).
#pragma once

#include <cstddef>
#include <vector>

#include "base/joining_thread.h"

namespace orvanta {

// Calls `part(i)` for every i below `parts` (at least 1): part 0 on the calling thread, every
// other one on a thread started for it, and returns once all have returned. The parts share
// nothing through this call: each tells its own result through what `part` refers to. `part`
// must not throw. A thread that cannot be started throws std::system_error, once the parts
// started before it have returned (part 0 then does not run).
template <class Part>
void run_in_parts(std::size_t parts, const Part& part) {
  std::vector<JoiningThread> helpers;
  for (std::size_t i = 1; i < parts; ++i) {
    helpers.emplace_back([&part, i] { part(i); });
  }
  part(0);
}

}  // namespace orvanta
