// HeldLock: a lock held for as long as its owner lives, broken for good when the owner fails
// while holding it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace orvanta::model {

// Holds `lock` for as long as it lives. If it is destroyed while an exception unwinds (its
// holder failed in the middle of its work), `broken` is set for good: the work guarded may be
// half done. A HeldLock moved from holds nothing.
class HeldLock {
 public:
  HeldLock(std::unique_lock<std::mutex> lock, std::atomic<bool>& broken)
      : lock_(std::move(lock)),
        broken_(&broken),
        exceptions_at_start_(std::uncaught_exceptions()) {}
  HeldLock(HeldLock&& other) noexcept = default;
  HeldLock& operator=(HeldLock&&) = delete;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() {
    // Runs before lock_ unlocks, so no other holder can see the work half-done and unmarked.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) *broken_ = true;
  }

 private:
  std::unique_lock<std::mutex> lock_;
  std::atomic<bool>* broken_;
  int exceptions_at_start_;
};

}  // namespace orvanta::model
