// Digest: a 64-bit digest of a byte stream fed in pieces cut anywhere, for telling whether a
// file still holds what was written to it, not for telling texts apart against an adversary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvanta {

class Digest {
 public:
  void update(std::string_view bytes);
  std::uint64_t value() const;
  std::uint64_t length() const { return length_; }

 private:
  static constexpr std::size_t kBlock = 32;  // four words, mixed in four independent lanes
  void mix(const char* block);

  std::uint64_t lanes_[4] = {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                             0x082efa98ec4e6c89};
  char pending_[kBlock] = {};  // bytes not yet mixed in, fewer than a block
  std::size_t pending_count_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace orvanta
