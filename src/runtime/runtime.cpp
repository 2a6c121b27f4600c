#include "runtime/runtime.h"

#include <pthread.h>
#include <sys/prctl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>

#include "base/joining_thread.h"
#include "logging/console.h"
#include "runtime/blocking_pool.h"
#include "runtime/internal/worker_name.h"

namespace orvanta::runtime {
namespace internal {

std::string& WorkerName::of_this_thread() {
  thread_local std::string name;
  return name;
}

}  // namespace internal

std::string current_thread_name() {
  if (const std::string& name = internal::WorkerName::of_this_thread(); !name.empty()) return name;
  // prctl rather than pthread_getname_np, which older Android API levels lack.
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name) != 0) return "?";
  return name;
}

struct Runtime::Workers {
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;

  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<Guard> guards;
  std::vector<JoiningThread> threads;
  std::unique_ptr<BlockingPool> pool = std::make_unique<BlockingPool>();
  std::unique_ptr<BlockingPool> saves = std::make_unique<BlockingPool>(2);
  std::atomic<std::size_t> next{0};

  // Ends the worker threads and the pool; the contexts stay, with whatever they still hold, so
  // that the main context can be destroyed first.
  void stop() {
    for (Guard& guard : guards) guard.reset();
    for (auto& context : contexts) context->stop();
    threads.clear();
    pool.reset();
    saves.reset();
  }
};

namespace {

void run_worker(asio::io_context& context, std::size_t number) {
  std::string& thread_name = internal::WorkerName::of_this_thread();
  thread_name = "orvanta-worker-" + std::to_string(number);
  // The kernel keeps at most 15 bytes of a thread name, too few for the full one.
  std::string short_name = ("orvanta-wkr-" + std::to_string(number)).substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& e) {
      // A completion handler let an exception out; the connection it belonged to is gone, the
      // worker goes on with the others.
      logging::write_stderr("orvanta: uncaught exception on thread '" + thread_name +
                            "' in an event handler: " + e.what() + "\n");
    } catch (...) {
      logging::write_stderr("orvanta: uncaught exception on thread '" + thread_name +
                            "' in an event handler\n");
    }
  }
}

}  // namespace

Runtime::Runtime(std::size_t workers) : workers_(std::make_unique<Workers>()) {
  std::size_t count = std::max<std::size_t>(1, workers);
  workers_->contexts.reserve(count);
  workers_->guards.reserve(count);
  workers_->threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_->contexts.push_back(std::make_unique<asio::io_context>(1));
    workers_->guards.push_back(asio::make_work_guard(*workers_->contexts.back()));
    // A timer makes the context's reactor (three descriptors) now rather than with the first
    // socket of the worker, which the accept loop creates: once descriptors run out, that would
    // throw inside the loop and end the process.
    asio::steady_timer make_reactor(*workers_->contexts.back());
  }
  for (std::size_t i = 0; i < count; ++i) {
    asio::io_context& context = *workers_->contexts[i];
    workers_->threads.emplace_back([&context, i] { run_worker(context, i + 1); });
  }
}

Runtime::~Runtime() { workers_->stop(); }

asio::io_context& Runtime::next_worker() {
  std::size_t turn = workers_->next.fetch_add(1, std::memory_order_relaxed);
  return *workers_->contexts[turn % workers_->contexts.size()];
}

asio::io_context& Runtime::worker(std::size_t index) { return *workers_->contexts[index]; }

std::size_t Runtime::worker_count() const { return workers_->contexts.size(); }

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

BlockingPool& Runtime::blocking() { return *workers_->pool; }

BlockingPool& Runtime::saving() { return *workers_->saves; }

}  // namespace orvanta::runtime
