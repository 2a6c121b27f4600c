/*
 * Checks that the count is at least 1 and no more than the test's own affinity mask allows.
 */
#include "base/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace orvanta {
namespace {

TEST(AvailableParallelism, WithinTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::size_t count = available_parallelism();
  EXPECT_GE(count, 1u);
  EXPECT_LE(count, static_cast<std::size_t>(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace orvanta
