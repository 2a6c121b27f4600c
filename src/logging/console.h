// The program's plain console lines (banner, save reports, failure reports): written whole, one
// write each, never filtered or coloured.
#pragma once

#include <string_view>

namespace orvanta::logging {

// Writes `text` to standard output / standard error as one unit, retrying short writes, while
// holding that stream's lock, so that lines of different threads never interleave. Returns 0 or
// the error number of the failed write.
int write_stdout(std::string_view text);
int write_stderr(std::string_view text);

}  // namespace orvanta::logging
