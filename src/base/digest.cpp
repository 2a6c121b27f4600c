/*
 * Input is cut into 32-byte blocks however it arrives: whole blocks are mixed straight from the
 * caller's memory, and a remainder waits in the pending buffer for the next update.
 */
#include "base/digest.h"

#include <algorithm>
#include <cstring>

namespace orvanta {

void Digest::mix(const char* block) {
  for (std::size_t lane = 0; lane < 4; ++lane) {
    std::uint64_t word;
    std::memcpy(&word, block + lane * 8, sizeof word);
    std::uint64_t& state = lanes_[lane];
    state = (state ^ word) * 0x9e3779b97f4a7c15;
    state ^= state >> 29;
  }
}

void Digest::update(std::string_view bytes) {
  length_ += bytes.size();
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  if (pending_count_ != 0) {
    const std::size_t take = std::min(left, kBlock - pending_count_);
    std::memcpy(pending_ + pending_count_, p, take);
    pending_count_ += take;
    p += take;
    left -= take;
    // Without this return the lines below would reset the count and lose the waiting bytes.
    if (pending_count_ < kBlock) return;
    mix(pending_);
    pending_count_ = 0;
  }
  for (; left >= kBlock; p += kBlock, left -= kBlock) mix(p);
  std::memcpy(pending_, p, left);
  pending_count_ = left;
}

std::uint64_t Digest::value() const {
  // Padding goes into a copy, so more input can follow.
  Digest last = *this;
  std::memset(last.pending_ + pending_count_, 0, kBlock - pending_count_);
  last.mix(last.pending_);
  // Starting from the length separates inputs that zero padding makes alike, such as "a" and
  // "a\0".
  std::uint64_t value = length_;
  for (const std::uint64_t lane : last.lanes_) {
    value = (value ^ lane) * 0x9e3779b97f4a7c15;
    value ^= value >> 29;
  }
  return value;
}

}  // namespace orvanta
