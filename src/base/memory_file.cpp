#include "base/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#if defined(__ANDROID__)
#include <android/api-level.h>
#include <sys/syscall.h>
#endif

namespace orvanta {
namespace {

constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;

// A new memory file's descriptor, or -1 with errno set.
int new_memory_file(const char* name) {
#if defined(__ANDROID__)
  // The C library of the level the build targets does not declare the call.
  return static_cast<int>(::syscall(__NR_memfd_create, name, kFlags));
#else
  return ::memfd_create(name, kFlags);
#endif
}

bool decide() {
#if defined(ORVANTA_NO_MEMORY_FILES)
  return false;
#else
#if defined(__ANDROID__)
  // Below API level 30 the call is not the C library's to make, and an app's system-call filter
  // may stop the process for it; from 30 on the C library makes the same call.
  if (android_get_device_api_level() < 30) return false;
#endif
  const int fd = new_memory_file("orvanta-probe");
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // The system has none (an old kernel, a filter refusing the call). Out of descriptors or
  // memory at start-up it has them all the same: each file made later falls back on its own.
  return errno != ENOSYS && errno != EINVAL && errno != EPERM;
#endif
}

}  // namespace

bool MemoryFile::available() {
  static const bool decided = decide();
  return decided;
}

MemoryFile MemoryFile::create(const char* name) {
  if (!available()) return MemoryFile();
  return MemoryFile(UniqueFd(new_memory_file(name)));
}

bool MemoryFile::append(std::span<const std::string_view> pieces) {
  // As many pieces per call as the system takes (IOV_MAX on Linux and Android).
  constexpr std::size_t kMaxPieces = 1024;
  std::array<iovec, kMaxPieces> places;
  while (!pieces.empty()) {
    const std::size_t count = std::min(pieces.size(), kMaxPieces);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      places[i] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
      total += pieces[i].size();
    }
    std::span<iovec> left(places.data(), count);
    while (total > 0) {
      const ssize_t written = retry_on_interrupt(
          [&] { return ::writev(fd_.get(), left.data(), static_cast<int>(left.size())); });
      if (written <= 0) return false;
      auto done = static_cast<std::size_t>(written);
      size_ += done;
      total -= done;
      while (!left.empty() && done >= left.front().iov_len) {
        done -= left.front().iov_len;
        left = left.subspan(1);
      }
      if (done > 0) {
        left.front().iov_base = static_cast<char*>(left.front().iov_base) + done;
        left.front().iov_len -= done;
      }
    }
    pieces = pieces.subspan(count);
  }
  return true;
}

bool MemoryFile::seal() {
  return ::fcntl(fd_.get(), F_ADD_SEALS,
                 F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) == 0;
}

}  // namespace orvanta
