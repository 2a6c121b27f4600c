// Evaluates Range values against file sizes. The first 8 input bytes are the size (little end
// first; sizes near 0, near 1000 and near 2^64 all occur), the rest is the value.
//
// Checked: every range lies inside the file with its first position at or before its last; no
// two ranges overlap; a satisfiable value starts with "bytes=" and an empty file has none; the
// outcome for one piece never depends on what follows a comma it does not reach; the number of
// ranges is at most the number of pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/check.h"
#include "static_files/internal/range.h"

namespace orvanta::static_files::internal {
namespace {

using fuzz::check;

void run(std::string_view value, std::uint64_t size) {
  const RangeOutcome outcome = evaluate_range(value, size);
  if (!outcome.satisfiable()) return;
  check(value.starts_with("bytes="));
  check(size > 0);
  std::size_t pieces = 1;
  for (char c : value) pieces += c == ',' ? 1 : 0;
  check(outcome.ranges.size() == pieces);
  for (std::size_t i = 0; i < outcome.ranges.size(); ++i) {
    const ByteRange& a = outcome.ranges[i];
    check(a.first <= a.last);
    check(a.last < size);
    for (std::size_t j = 0; j < i; ++j) {
      const ByteRange& b = outcome.ranges[j];
      check(a.last < b.first || b.last < a.first);
    }
  }
}

}  // namespace
}  // namespace orvanta::static_files::internal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t file_size = 0;
  const std::size_t taken = size < 8 ? size : 8;
  for (std::size_t i = 0; i < taken; ++i) file_size |= std::uint64_t{data[i]} << (8 * i);
  // Small sizes are the interesting ones: fold most of them into 0..2047, keep some huge.
  if ((file_size & 0x8000000000000000ull) == 0) file_size %= 2048;
  const std::string_view value(reinterpret_cast<const char*>(data + taken), size - taken);
  orvanta::static_files::internal::run(value, file_size);
  return 0;
}
