// MappedBuffer: memory of its own from the system, a private anonymous mapping, given back to
// the system whole when its owner drops it. The one owner of such memory in the program: for
// buffers that many users take at once and then drop (the text of a data file read at start-up,
// a long response copied out, the arrays of a connection's gathered writes), which the allocator
// would otherwise keep resident afterwards. The pages are zero-filled as they are first touched.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

namespace orvanta {

class MappedBuffer {
 public:
  // No memory at all: empty().
  MappedBuffer() = default;
  // `size` bytes (more than 0); throws std::bad_alloc when the system gives none.
  explicit MappedBuffer(std::size_t size);
  // `size` bytes, or an empty buffer when the system gives none.
  static MappedBuffer try_map(std::size_t size) noexcept;

  // A buffer moved from is empty.
  MappedBuffer(MappedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedBuffer& operator=(MappedBuffer&& other) noexcept;
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer() { unmap(); }

  bool empty() const { return data_ == nullptr; }
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<char> span() const { return {data_, size_}; }

  // Twice the room, in a new mapping that takes the first `kept` bytes (at most size()) along;
  // throws std::bad_alloc as the constructor does, and then the buffer stays as it was.
  void grow(std::size_t kept);

 private:
  void unmap() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orvanta
