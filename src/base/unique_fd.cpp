/*
 * Holds the parts of descriptor handling that need system calls: closing and writing.
 */
#include "base/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace orvanta {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written =
        retry_on_interrupt([&] { return ::write(fd, text.data(), text.size()); });
    if (written < 0) return errno;
    // After a short write of 4 bytes out of 10, the next turn sends the remaining 6.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace orvanta
