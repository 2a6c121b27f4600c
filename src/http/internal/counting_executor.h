// An executor that counts the functions it runs: a coroutine on it that suspended can only go
// on through one of them, so an unchanged count tells that it did not suspend meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <asio/execution.hpp>
#include <asio/io_context.hpp>

namespace orvanta::http::internal {

template <class Inner>
class CountingExecutor {
 public:
  CountingExecutor(const Inner& inner, std::atomic<std::uint64_t>* count) noexcept
      : inner_(inner), count_(count) {}

  // Functions run through this executor and the ones derived from it, since the count started.
  const std::atomic<std::uint64_t>* count() const noexcept { return count_; }

  template <class Property>
  auto query(const Property& property) const
      -> decltype(asio::query(std::declval<const Inner&>(), property)) {
    return asio::query(inner_, property);
  }
  template <class Property>
  auto require(const Property& property) const -> CountingExecutor<
      std::decay_t<decltype(asio::require(std::declval<const Inner&>(), property))>> {
    return {asio::require(inner_, property), count_};
  }
  template <class Property>
  auto prefer(const Property& property) const -> CountingExecutor<
      std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), property))>> {
    return {asio::prefer(inner_, property), count_};
  }
  template <class Function>
  void execute(Function&& function) const {
    count_->fetch_add(1, std::memory_order_relaxed);
    asio::execution::execute(inner_, std::forward<Function>(function));
  }

  friend bool operator==(const CountingExecutor& a, const CountingExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.count_ == b.count_;
  }
  friend bool operator!=(const CountingExecutor& a, const CountingExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  Inner inner_;
  std::atomic<std::uint64_t>* count_;
};

using ConnectionExecutor = CountingExecutor<asio::io_context::executor_type>;

// One count per io_context, living as long as it: executors that outlive a connection (the
// spawn's completion) still count into valid memory.
class ResumptionCount : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit ResumptionCount(asio::execution_context& owner) : service(owner) {}
  std::atomic<std::uint64_t> count{0};

 private:
  void shutdown() override {}
};

// The executor for the connections served on `context`.
inline ConnectionExecutor connection_executor(asio::io_context& context) {
  return ConnectionExecutor(context.get_executor(),
                            &asio::use_service<ResumptionCount>(context).count);
}

}  // namespace orvanta::http::internal
