/*
 * Each mapping has one owning buffer; moves hand over the pointer and size together, leaving the
 * source empty.
 */
#include "base/mapped_buffer.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace orvanta {

MappedBuffer::MappedBuffer(std::size_t size) : MappedBuffer(try_map(size)) {
  if (empty()) throw std::bad_alloc();
}

MappedBuffer MappedBuffer::try_map(std::size_t size) noexcept {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  MappedBuffer buffer;
  // A size of 0 also ends here, since mmap refuses it.
  if (memory == MAP_FAILED) return buffer;
  buffer.data_ = static_cast<char*>(memory);
  buffer.size_ = size;
  return buffer;
}

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// Needs a buffer that is not empty, as doubling 0 asks for nothing and throws.
void MappedBuffer::grow(std::size_t kept) {
  MappedBuffer larger(size_ * 2);
  std::memcpy(larger.data_, data_, kept);
  *this = std::move(larger);
}

// Leaves the fields as they were, so callers must overwrite them or be ending the object.
void MappedBuffer::unmap() noexcept {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace orvanta
