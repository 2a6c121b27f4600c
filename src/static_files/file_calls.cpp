#include "static_files/internal/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// The calls that never wait exist on Linux only, and not in the Android build: bionic wraps
// neither openat2 nor preadv2 at API level 24, and an Android app's seccomp filter may kill the
// process for a system call it does not know, so no probe at run time could be made safely there.
// That build makes every file call on the pool.
#if defined(__linux__) && !defined(__ANDROID__)
#define ORVANTA_CACHED_FILE_CALLS 1
#include <linux/openat2.h>  // struct open_how, RESOLVE_CACHED
#include <sys/syscall.h>
#include <sys/uio.h>  // preadv2, RWF_NOWAIT
#endif

namespace orvanta::static_files::internal {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

class BlockingCalls final : public FileCalls {
 public:
  int open(const char* path) override { return ::open(path, kOpenFlags); }
  int stat(const char* path, struct stat& status) override { return ::stat(path, &status); }
  int fstat(int fd, struct stat& status) override { return ::fstat(fd, &status); }
  ssize_t read_at(int fd, char* out, std::size_t count, std::uint64_t offset) override {
    return ::pread(fd, out, count, static_cast<off_t>(offset));
  }
};

#ifdef ORVANTA_CACHED_FILE_CALLS

// openat2 with RESOLVE_CACHED walks the path in the directory cache only, and fails with EAGAIN
// where it would have to read a directory from the disk (glibc has no wrapper for it).
int open_cached(const char* path) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kOpenFlags);
  how.resolve = RESOLVE_CACHED;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

class CachedCalls final : public FileCalls {
 public:
  int open(const char* path) override { return open_cached(path); }
  int stat(const char* /*path*/, struct stat& /*status*/) override {
    errno = EAGAIN;
    return -1;
  }
  // An open file's metadata lies in its inode, in memory.
  int fstat(int fd, struct stat& status) override { return ::fstat(fd, &status); }
  // RWF_NOWAIT: EAGAIN when the first page is not in the page cache, a short read when a later
  // one is not.
  ssize_t read_at(int fd, char* out, std::size_t count, std::uint64_t offset) override {
    iovec piece{out, count};
    return ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  }
};

// Whether the kernel has openat2 with RESOLVE_CACHED (Linux 5.12): an older one fails with ENOSYS
// (no openat2) or EINVAL (no such flag), and a sandbox may refuse the call with another error.
// "/" is always in the directory cache. Any kernel that has it has preadv2 with RWF_NOWAIT too.
bool kernel_offers_cached_calls() {
  const int fd = open_cached("/");
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EAGAIN;
}

#endif

}  // namespace

FileCalls& blocking_file_calls() {
  static BlockingCalls calls;
  return calls;
}

FileCalls* cached_file_calls() {
#ifdef ORVANTA_CACHED_FILE_CALLS
  static CachedCalls calls;
  static FileCalls* const offered = kernel_offers_cached_calls() ? &calls : nullptr;
  return offered;
#else
  return nullptr;
#endif
}

}  // namespace orvanta::static_files::internal
