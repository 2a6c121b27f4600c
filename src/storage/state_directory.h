// Where the helper programs keep what must outlive a run (orvanta-sync's archive, orvanta-remind's
// journal): the directory of the XDG base directory rules, made on demand, and a lock that keeps a
// second run out while one holds it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanta::storage {

// "$XDG_STATE_HOME/<program>" (an absolute XDG_STATE_HOME only), else
// "$HOME/.local/state/<program>"; empty with neither.
std::string state_directory(std::string_view program);

// Makes `path` and the directories above it that are missing (mode 0700); a one-line reason
// naming the directory that could not be made.
Status<std::string> make_directories(const std::string& path);

// Takes a flushed directory entry (a file made or renamed in it) to the disk; errors are ignored,
// as some file systems refuse to flush a directory.
void flush_directory(const std::string& path);

// Opens (making it) and locks the file at `path` (flock, exclusive), waiting up to `wait` while
// another process holds it. Fails with a one-line reason; `held` tells that another holds it.
struct LockError {
  bool held = false;
  std::string message;
};
Result<UniqueFd, LockError> lock_file(const std::string& path, std::chrono::milliseconds wait);

}  // namespace orvanta::storage
