/*
 * Counts its calls in a process-wide atomic and raises SIGKILL on the one that reaches the limit,
 * which is read from the environment once.
 */
#include "sync/durable_step.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace orvanta::sync {
namespace {

long kill_before() {
  const char* text = std::getenv("ORVANTA_SYNC_KILL_BEFORE");
  return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

void durable_step(std::string_view) {
  static const long limit = kill_before();
  static std::atomic<long> steps{0};
  if (limit > 0 && ++steps >= limit) ::raise(SIGKILL);
}

}  // namespace orvanta::sync
