// A pool of threads for blocking calls (file-system work), grown on demand up to a limit.
#pragma once

#include <atomic>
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

namespace orvanta::runtime {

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
  // result (an exception thrown by `fn` is rethrown there). When a pool thread was looking for
  // work and took the job at once, the caller waits for it a few microseconds without
  // suspending, as long as a short job takes; a longer job suspends the caller as usual, so a
  // slow one never holds the caller's thread for more than that.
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

  // How the end of a job reaches the coroutine waiting for it: either the coroutine sees it
  // while it waits briefly, or it has suspended and the job posts its resumption.
  class Completion {
   public:
    // Called by the job, last: the completion may be gone once it returns.
    void finish() {
      if (state_.exchange(kDone, std::memory_order_acq_rel) == kSuspended) {
        std::unique_ptr<Job> resume = std::move(resume_);
        resume->run();
      }
    }
    // Waits up to a short job's time for finish(); whether it came.
    bool wait_briefly() const;
    // The coroutine suspends; `resume` (posting its resumption) runs when the job is done.
    void suspend(std::unique_ptr<Job> resume) {
      resume_ = std::move(resume);
      int expected = kPending;
      if (!state_.compare_exchange_strong(expected, kSuspended, std::memory_order_acq_rel)) {
        // Finished meanwhile: resume at once.
        std::unique_ptr<Job> now = std::move(resume_);
        now->run();
      }
    }

   private:
    static constexpr int kPending = 0;
    static constexpr int kDone = 1;
    static constexpr int kSuspended = 2;
    std::atomic<int> state_{kPending};
    std::unique_ptr<Job> resume_;
  };

  // Queues `job`; true when a thread looking for work takes it without being woken.
  bool enqueue(std::unique_ptr<Job> job);
  template <class Executor, class Handler>
  void suspend_until_done(Completion& completion, const Executor& executor, Handler handler);

  std::unique_ptr<State> state_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F>> BlockingPool::run(F fn) {
  using R = std::invoke_result_t<F>;
  using Outcome = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  auto executor = co_await asio::this_coro::executor;
  Outcome outcome{};
  std::exception_ptr failure;
  Completion completion;
  // The job reaches the function, the outcome and the completion through pointers into this
  // frame, which stays alive until the job has called finish().
  auto job = [fn = &fn, outcome = &outcome, failure = &failure, completion = &completion] {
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
    completion->finish();
  };
  const bool taken = enqueue(std::make_unique<JobOf<decltype(job)>>(std::move(job)));
  if (!taken || !completion.wait_briefly()) {
    // (Captures with destructors in a lambda inside the co_await expression are destroyed twice
    // by g++ 12, hence the named initiation holding only pointers. Without `this->`, clang 14
    // takes `this` for an unused capture.)
    auto initiation = [this, &executor, &completion](auto handler) {
      this->suspend_until_done(completion, executor, std::move(handler));
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation,
                                                                         asio::use_awaitable);
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

template <class Executor, class Handler>
void BlockingPool::suspend_until_done(Completion& completion, const Executor& executor,
                                      Handler handler) {
  auto resume = [executor, handler = std::move(handler)]() mutable {
    asio::post(executor, std::move(handler));
  };
  completion.suspend(std::make_unique<JobOf<decltype(resume)>>(std::move(resume)));
}

}  // namespace orvanta::runtime
