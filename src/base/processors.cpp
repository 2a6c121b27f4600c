/*
 * Counts the processors in the calling thread's affinity mask, falls back to the hardware count
 * when the mask cannot be read, and lowers the result to the cgroup limit.
 */
#include "base/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "base/internal/cpu_quota.h"

namespace orvanta {

std::size_t available_parallelism() {
  std::size_t count = 0;
  // The mask may be larger than a cpu_set_t on machines with very many processors.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      count = static_cast<std::size_t>(CPU_COUNT_S(size, set));
      CPU_FREE(set);
      break;
    }
    // errno is read before CPU_FREE can change it. EINVAL leads to another try with twice the
    // size; any other error ends the loop with `count` still 0.
    bool too_small = errno == EINVAL;
    CPU_FREE(set);
    if (!too_small) break;
  }
  if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
  if (std::optional<std::size_t> limit = internal::cgroup_cpu_limit("/")) {
    count = std::min(count, *limit);
  }
  return std::max<std::size_t>(1, count);
}

}  // namespace orvanta
