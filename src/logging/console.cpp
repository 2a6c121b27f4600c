#include "logging/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace orvanta::logging {
namespace {

int write_whole(int fd, std::mutex& lock, std::string_view text) {
  std::lock_guard guard(lock);
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::mutex stdout_lock;
std::mutex stderr_lock;

}  // namespace

int write_stdout(std::string_view text) { return write_whole(STDOUT_FILENO, stdout_lock, text); }
int write_stderr(std::string_view text) { return write_whole(STDERR_FILENO, stderr_lock, text); }

}  // namespace orvanta::logging
