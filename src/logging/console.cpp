#include "logging/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/cpu_relax.h"
#include "base/unique_fd.h"

namespace orvanta::logging {
namespace {

// Takes `lock`, trying for a while before sleeping on it. A line's write holds the lock for a
// few microseconds; threads that went to sleep for that long would spend more on being woken
// than on the write itself, and many threads log at once with a verbose filter. A stream that
// blocks (a full pipe, a paused terminal) still puts the waiters to sleep.
void lock_output(std::mutex& lock) {
  constexpr int kTries = 2000;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
    cpu_relax();
  }
  lock.lock();
}

int write_whole(int fd, std::mutex& lock, std::string_view text) {
  lock_output(lock);
  std::lock_guard guard(lock, std::adopt_lock);
  return write_all(fd, text);
}

std::mutex stdout_lock;
std::mutex stderr_lock;

}  // namespace

int write_stdout(std::string_view text) { return write_whole(STDOUT_FILENO, stdout_lock, text); }
int write_stderr(std::string_view text) { return write_whole(STDERR_FILENO, stderr_lock, text); }

}  // namespace orvanta::logging
