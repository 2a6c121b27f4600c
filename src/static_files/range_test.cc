/*
 * Checks the evaluation at three file sizes: 1000 bytes for the syntax and the limits of a file,
 * zero bytes, and 2^64 - 1 bytes, where the arithmetic runs close to overflow. Malformed and
 * unsatisfiable values both give an empty list, so the tests cannot tell the two apart.
 */
#include "static_files/internal/range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/testing/case_trace.h"

namespace orvanta::static_files::internal {
namespace {

TEST(EvaluateRange, OnAThousandBytes) {
  struct Case {
    int line;
    std::string_view value;
    std::vector<ByteRange> ranges;  // empty: unsatisfiable
  };
  // The last valid position is 999. The number 18446744073709551615 is the largest that parses,
  // and is lowered to 999 as a last position; one more overflows and makes the value malformed.
  const Case cases[] = {
      {__LINE__, "bytes=0-99", {{0, 99}}},
      {__LINE__, "bytes=990-", {{990, 999}}},
      {__LINE__, "bytes=-10", {{990, 999}}},
      {__LINE__, "bytes=-1000", {{0, 999}}},
      {__LINE__, "bytes=0-5000", {{0, 999}}},
      {__LINE__, "bytes=999-999", {{999, 999}}},
      {__LINE__, "bytes=0-0", {{0, 0}}},
      {__LINE__, "bytes=0-18446744073709551615", {{0, 999}}},
      {__LINE__, "bytes=0-4,10-14", {{0, 4}, {10, 14}}},
      {__LINE__, "bytes=0-4, 10-14", {{0, 4}, {10, 14}}},
      {__LINE__, "bytes=0-4,\t10-14", {{0, 4}, {10, 14}}},
      {__LINE__, "bytes=10-14,0-4", {{10, 14}, {0, 4}}},
      {__LINE__, "bytes=0-4,5-9", {{0, 4}, {5, 9}}},
      // Unsatisfiable against the size.
      {__LINE__, "bytes=-2000", {}},
      {__LINE__, "bytes=1000-", {}},
      {__LINE__, "bytes=1000-1001", {}},
      {__LINE__, "bytes=5-2", {}},
      {__LINE__, "bytes=-0", {}},
      {__LINE__, "bytes=0-4,4-9", {}},
      {__LINE__, "bytes=0-9,2-3", {}},
      {__LINE__, "bytes=0-4,2000-3000", {}},
      // Malformed.
      {__LINE__, "bytes=01-5", {}},
      {__LINE__, "bytes=0-05", {}},
      {__LINE__, "bytes=+1-5", {}},
      {__LINE__, "bytes= 0-5", {}},
      {__LINE__, "bytes=0 -5", {}},
      {__LINE__, "bytes=0- 5", {}},
      {__LINE__, "bytes=0-5 ", {}},
      {__LINE__, "bytes=0-4,  10-14", {}},
      {__LINE__, "bytes=0-4 , 10-14", {}},
      {__LINE__, "items=0-5", {}},
      {__LINE__, "Bytes=0-5", {}},
      {__LINE__, "bytes", {}},
      {__LINE__, "bytes=", {}},
      {__LINE__, "bytes=-", {}},
      {__LINE__, "bytes=5", {}},
      {__LINE__, "bytes=0-4,", {}},
      {__LINE__, "bytes=,0-4", {}},
      {__LINE__, "bytes=0-4,,5-9", {}},
      {__LINE__, "bytes=1-2-3", {}},
      {__LINE__, "bytes=0x1-5", {}},
      {__LINE__, "bytes=18446744073709551616-", {}},
      {__LINE__, "bytes=-18446744073709551616", {}},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.value);
    // Vectors compare in order, so "10-14,0-4" must come back unsorted.
    EXPECT_EQ(evaluate_range(c.value, 1000).ranges, c.ranges);
  }
}

// With no bytes there is no last position: "0-" is well formed but has nothing to start at, and
// "-1" asks for more than the file holds.
TEST(EvaluateRange, EmptyFileHasNoSatisfiableRange) {
  for (std::string_view value : {"bytes=0-", "bytes=0-0", "bytes=-1", "bytes=0-99"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(evaluate_range(value, 0).satisfiable());
  }
}

TEST(EvaluateRange, HugeFile) {
  // The last byte is at 2^64 - 2, so even here an open end, which starts out as 2^64 - 1, has to
  // be lowered.
  const std::uint64_t size = UINT64_MAX;
  EXPECT_EQ(evaluate_range("bytes=-1", size).ranges,
            (std::vector<ByteRange>{{size - 1, size - 1}}));
  // Starts at the last byte itself, so the lowered end meets the start and one byte remains.
  EXPECT_EQ(evaluate_range("bytes=18446744073709551614-", size).ranges,
            (std::vector<ByteRange>{{size - 1, size - 1}}));
}

}  // namespace
}  // namespace orvanta::static_files::internal
