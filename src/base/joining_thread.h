// JoiningThread: a std::thread that is joined when it is destroyed or assigned to, which is what
// the project takes from std::jthread. libc++ 14 (Debian 12's, the Android NDK r25's) has no
// std::jthread, and later libc++ versions long had it only as an experimental feature.
#pragma once

#include <thread>
#include <type_traits>
#include <utility>

namespace orvanta {

class JoiningThread {
 public:
  JoiningThread() noexcept = default;
  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, JoiningThread>>>
  explicit JoiningThread(F&& fn) : thread_(std::forward<F>(fn)) {}
  JoiningThread(JoiningThread&& other) noexcept = default;
  JoiningThread& operator=(JoiningThread&& other) noexcept {
    if (this != &other) {
      join_if_running();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;
  ~JoiningThread() { join_if_running(); }

  bool joinable() const noexcept { return thread_.joinable(); }
  void join() { thread_.join(); }
  std::thread::id get_id() const noexcept { return thread_.get_id(); }

 private:
  void join_if_running() {
    if (thread_.joinable()) thread_.join();
  }

  std::thread thread_;
};

}  // namespace orvanta
