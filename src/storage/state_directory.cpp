/*
 * Picks a per-program directory from the environment, creates missing levels, flushes directory
 * entries and takes an exclusive lock on a file. The functions share no state, and lock_file
 * creates only the file itself, so its directory must exist first.
 */
#include "storage/state_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/os_error.h"

namespace orvanta::storage {

std::string state_directory(std::string_view program) {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/" + std::string(program);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/" + std::string(program);
  }
  return {};
}

Status<std::string> make_directories(const std::string& path) {
  std::string sofar;
  // Searching from at + 1 skips a leading slash: "/a/b" yields "/a", then "/a/b", where npos ends
  // the loop.
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t slash = path.find('/', at + 1);
    sofar = path.substr(0, slash);
    at = slash;
    if (sofar.empty()) continue;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("cannot make the directory " + sofar + ": " + os_error_text(errno));
    }
  }
  return Ok{};
}

void flush_directory(const std::string& path) {
  const UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
}

Result<UniqueFd, LockError> lock_file(const std::string& path, std::chrono::milliseconds wait) {
  UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid())
    return fail(LockError{false, "cannot open " + path + ": " + os_error_text(errno)});
  const auto give_up = std::chrono::steady_clock::now() + wait;
  // LOCK_NB keeps flock from blocking past the deadline. The deadline is checked after a failed
  // try, so a zero wait still makes one attempt.
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return fail(LockError{false, "cannot lock " + path + ": " + os_error_text(errno)});
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      return fail(LockError{true, "another run holds " + path});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The lock lasts as long as this descriptor stays open, so the caller must keep it.
  return lock;
}

}  // namespace orvanta::storage
