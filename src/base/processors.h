// How many processors this process may use: what the runtime sizes its workers by, and what
// work split over threads takes at most.
#pragma once

#include <cstddef>

namespace orvanta {

// Processors this process may use: the affinity mask, lowered by a cgroup CPU quota where one is
// set (quota / period, rounded down); at least 1. Missing cgroup files mean no quota.
std::size_t available_parallelism();

}  // namespace orvanta
