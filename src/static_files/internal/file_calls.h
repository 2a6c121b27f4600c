// The file-system calls of the static file service, behind an interface: the blocking ones the
// pool makes, and the ones a worker may make, which the kernel answers from its caches or refuses
// at once. Tests put their own in place of either.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/message.h"
#include "static_files/settings.h"

namespace orvanta::runtime {
class BlockingPool;
}  // namespace orvanta::runtime

namespace orvanta::static_files::internal {

// Each call returns what the system call does: -1 with errno set when it fails.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // Opens `path` for reading (symbolic links followed) without waiting for a FIFO's writer and
  // without taking a terminal as the controlling one: O_RDONLY, O_CLOEXEC, O_NONBLOCK, O_NOCTTY.
  virtual int open(const char* path) = 0;
  // The metadata of `path`, symbolic links followed.
  virtual int stat(const char* path, struct stat& status) = 0;
  virtual int fstat(int fd, struct stat& status) = 0;
  // Reads up to `count` bytes at `offset`; 0 at the end of the file.
  virtual ssize_t read_at(int fd, char* out, std::size_t count, std::uint64_t offset) = 0;
};

// The calls as they are, each one waiting for the disk when it must: for the pool.
FileCalls& blocking_file_calls();

// Calls that never wait for a device: a call the kernel cannot answer from its caches fails with
// EAGAIN instead (a path component not in the directory cache, a page not in the page cache);
// stat always does, since no call reads a path's metadata from the caches alone. Null when this
// build or the running kernel does not offer them, which the first call finds out, once.
FileCalls* cached_file_calls();

// make_service with the calls given: `cached` (may be null) on the worker, `blocking` on the pool.
http::Handler make_service(std::string root, runtime::BlockingPool& pool, Settings settings,
                           FileCalls& blocking, FileCalls* cached);

}  // namespace orvanta::static_files::internal
