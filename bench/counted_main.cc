// orvanta with a line on standard error for each GET whose file calls went on to the pool,
// naming the call the kernel's caches could not answer there ("left to the pool: open"): the
// server of bench/bench.py's S3, which counts those GETs from its output. The program itself
// writes nothing for them.
#include <unistd.h>

#include <string>
#include <string_view>

#include "app/app.h"

namespace {

void tell(std::string_view step) {
  std::string line = "left to the pool: ";
  line += step;
  line += '\n';
  // One write, so that lines from several workers never mix.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main() { orvanta::app::run({.file_calls_left_to_pool = tell}); }
