// MemoryFile: bytes in the kernel's memory behind a file descriptor of their own (a memory file),
// written once and then sealed, so that nothing can change them any more. The kernel sends them
// to a socket straight from its pages (sendfile), without a copy through a buffer of ours. The
// pages are never mapped into the process: they count as the system's shared memory, not in the
// process's RSS or PSS, and they are freed when the last descriptor of the file is closed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "base/unique_fd.h"

namespace orvanta {

class MemoryFile {
 public:
  // Whether the system gives memory files. Decided once, by the first call (start-up makes it):
  // Linux gives them from 3.17; Android's C library declares them from API level 30 only, so an
  // Android build asks the kernel directly on a device of level 30 or later and does without
  // them below it. A build with ORVANTA_NO_MEMORY_FILES does without them everywhere, so that
  // the path of such a device runs on any system.
  static bool available();

  // No file: valid() is false.
  MemoryFile() = default;
  // A new, empty file named `name` (the name only shows in /proc), or no file when the system
  // has no memory files or gives none now (out of descriptors or memory).
  static MemoryFile create(const char* name);

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }

  // Appends the bytes of `pieces`, in order; false when the system took them only in part (out
  // of memory), and the file is then of no use. Only before seal().
  bool append(std::span<const std::string_view> pieces);
  // Seals the file: from now on its bytes and its size cannot change, through any descriptor.
  // False when the system refused.
  bool seal();

 private:
  explicit MemoryFile(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace orvanta
