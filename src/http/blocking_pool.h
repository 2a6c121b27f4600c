// A pool of threads for blocking calls (file-system work), grown on demand up to a limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace orvanta::http {

class BlockingPool {
 public:
  static constexpr std::size_t kMaxThreads = 512;

  // Threads are started only when a job finds none idle, up to `max_threads`; an idle thread
  // ends after `idle_timeout` without work. The destructor waits for the running jobs and drops
  // the queued ones.
  explicit BlockingPool(std::size_t max_threads = kMaxThreads,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  // Queues `job` (any callable taking no argument, move-only ones too) to run on a pool thread.
  // Jobs must not throw.
  template <class F>
  void submit(F job) {
    enqueue(std::make_unique<JobOf<F>>(std::move(job)));
  }

  // Runs `fn` on a pool thread and resumes the calling coroutine on its own executor with the
  // result (an exception thrown by `fn` is rethrown there).
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run(F fn);

  // Threads alive now, idle ones included.
  std::size_t thread_count() const;

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct JobOf final : Job {
    explicit JobOf(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
  };
  struct State;

  void enqueue(std::unique_ptr<Job> job);

  std::unique_ptr<State> state_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F>> BlockingPool::run(F fn) {
  using R = std::invoke_result_t<F>;
  using Outcome = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  auto executor = co_await asio::this_coro::executor;
  Outcome outcome{};
  std::exception_ptr failure;
  // The job reaches the function and the outcome through pointers into this frame, which stays
  // suspended until the job has posted its resumption. (Captures with destructors in a lambda
  // inside the co_await expression are destroyed twice by g++ 12, hence the named initiation
  // holding only pointers. Without `this->`, clang 14 takes `this` for an unused capture.)
  auto initiation = [this, &executor, &fn, &outcome, &failure](auto handler) {
    this->submit([executor, fn = &fn, outcome = &outcome, failure = &failure,
                  handler = std::move(handler)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          (*fn)();
          *outcome = true;
        } else {
          outcome->emplace((*fn)());
        }
      } catch (...) {
        *failure = std::current_exception();
      }
      asio::post(executor, std::move(handler));
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation,
                                                                       asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

}  // namespace orvanta::http
