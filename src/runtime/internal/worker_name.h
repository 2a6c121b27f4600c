// WorkerName: the name a runtime worker thread reports itself by.
#pragma once

#include <string>

namespace orvanta::runtime::internal {

// Why: reports of faults name the thread ("orvanta-worker-3"), and the kernel keeps only 15 bytes
// of a thread's name, too few for that; the worker sets its full name here once when it starts,
// and current_thread_name() reads it. Empty on every other thread.
// Bound: one short name per thread, set once.
struct WorkerName {
  static std::string& of_this_thread();
};

}  // namespace orvanta::runtime::internal
