// The Range field of a file request: byte ranges against the file's size.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvanta::static_files::internal {

// Inclusive byte positions.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  std::uint64_t length() const { return last - first + 1; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Either the ranges the value asks for, resolved against the size and each within the file, in
// the order given (one or more, never overlapping), or unsatisfiable (`ranges` empty).
struct RangeOutcome {
  std::vector<ByteRange> ranges;

  bool satisfiable() const { return !ranges.empty(); }
};

// Evaluates a Range value for a file of `size` bytes. The value must start with "bytes=" (lower
// case) not followed by white space; it is a list of pieces split at every ",", each without
// white space at its end and with at most one white-space character in all (one space after a
// comma), trimmed, then "a-b", "a-" or "-n" (n > 0) with plain decimal numbers below 2^64 and no
// leading zero but for "0". "-n" is the last n bytes (unsatisfiable when n exceeds the size); a
// last position past the end is lowered to the end. Any malformed piece, a range whose last
// position is below its first (an empty file has only such ranges) or two overlapping ranges make
// the whole value unsatisfiable.
RangeOutcome evaluate_range(std::string_view value, std::uint64_t size);

}  // namespace orvanta::static_files::internal
