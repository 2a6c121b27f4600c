#include "runtime/blocking_pool.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/cpu_relax.h"
#include "base/joining_thread.h"

namespace orvanta::runtime {
namespace {

// Pool threads would otherwise carry the name of the worker that started them.
void name_pool_thread() { pthread_setname_np(pthread_self(), "orvanta-pool"); }

}  // namespace

// A job handed to the pool costs a thread's wake-up unless a thread is looking for work at that
// moment: one thread at a time (kSpinners) keeps looking for a short while (kSpinTime) after its
// last job before it sleeps, so that a steady stream of short jobs (the static file service's)
// is taken without any system call on either side.
constexpr int kSpinners = 1;
constexpr auto kSpinTime = std::chrono::microseconds(50);
// How long a caller whose job a looking thread took waits for it before suspending: about what
// a few file calls on cached data take.
constexpr auto kCallerWaitTime = std::chrono::microseconds(20);

struct BlockingPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;

  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<Job>> queue;
  // The queue's length, readable without the lock by a spinning thread.
  std::atomic<std::size_t> queued{0};
  std::atomic<int> spinning{0};
  // Invariant: a queued job is never left waiting while fewer threads wait or spin than jobs are
  // queued and the limit allows another thread; see enqueue().
  std::size_t waiting = 0;
  bool stopping = false;
  std::list<JoiningThread> threads;
  // Threads that ended after idling; they are joined by the next enqueue() or the destructor,
  // since a thread cannot join itself.
  std::list<JoiningThread> finished;

  void work(std::list<JoiningThread>::iterator self);
  std::unique_ptr<Job> look_for_job();
};

// A job taken within kSpinTime, or null; null at once when enough threads look already. The
// lock is only tried, never waited for: a thread looking for work must not sleep on it.
std::unique_ptr<BlockingPool::Job> BlockingPool::State::look_for_job() {
  if (spinning.fetch_add(1, std::memory_order_acq_rel) >= kSpinners) {
    spinning.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
  }
  std::unique_ptr<Job> job;
  const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned round = 0;; ++round) {
    if (queued.load(std::memory_order_acquire) > 0 && lock.try_lock()) {
      if (!queue.empty() && !stopping) {
        job = std::move(queue.front());
        queue.pop_front();
        queued.store(queue.size(), std::memory_order_release);
      }
      lock.unlock();
      if (job) break;
    }
    // The clock is read only now and then; most rounds are a load and a pause.
    if (round % 64 == 63 && std::chrono::steady_clock::now() >= deadline) break;
    cpu_relax();
  }
  spinning.fetch_sub(1, std::memory_order_acq_rel);
  return job;
}

void BlockingPool::State::work(std::list<JoiningThread>::iterator self) {
  name_pool_thread();
  std::unique_lock guard(lock);
  for (;;) {
    if (stopping) return;
    if (!queue.empty()) {
      std::unique_ptr<Job> job = std::move(queue.front());
      queue.pop_front();
      queued.store(queue.size(), std::memory_order_release);
      guard.unlock();
      do {
        job->run();
        job = look_for_job();
      } while (job);
      guard.lock();
      continue;
    }
    ++waiting;
    bool woken = wake.wait_for(guard, idle_timeout, [this] { return stopping || !queue.empty(); });
    --waiting;
    if (!woken) {
      // Idle for the whole timeout: hand the thread object over for joining and end.
      finished.splice(finished.end(), threads, self);
      return;
    }
  }
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_unique<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

BlockingPool::~BlockingPool() {
  std::list<JoiningThread> threads;
  std::deque<std::unique_ptr<Job>> dropped;
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Threads are joined without holding the lock, since they take it on their way out. A thread
  // that timed out before `stopping` was set may have moved itself to `finished`; once it is set,
  // none does, so taking both lists until they stay empty joins every thread.
  for (;;) {
    {
      std::lock_guard guard(state_->lock);
      threads.splice(threads.end(), state_->threads);
      threads.splice(threads.end(), state_->finished);
      if (threads.empty()) {
        dropped.swap(state_->queue);
        break;
      }
    }
    threads.clear();  // joins
  }
}

bool BlockingPool::enqueue(std::unique_ptr<Job> job) {
  std::list<JoiningThread> finished;
  bool taken = false;
  {
    std::lock_guard guard(state_->lock);
    finished.swap(state_->finished);
    state_->queue.push_back(std::move(job));
    state_->queued.store(state_->queue.size(), std::memory_order_release);
    const auto spinning =
        static_cast<std::size_t>(state_->spinning.load(std::memory_order_acquire));
    if (spinning >= state_->queue.size()) {
      // A spinning thread takes it without being woken.
      taken = true;
    } else if (state_->queue.size() > state_->waiting + spinning &&
               state_->threads.size() < state_->max_threads) {
      state_->threads.emplace_front();
      auto self = state_->threads.begin();
      State* state = state_.get();
      try {
        // The new thread cannot use `self` before the lock is released, after this assignment.
        *self = JoiningThread([state, self] { state->work(self); });
      } catch (const std::system_error&) {
        // Out of threads for now: the job stays queued for the threads already running.
        state_->threads.erase(self);
      }
    } else {
      state_->wake.notify_one();
    }
  }
  // `finished` joins its threads here, outside the lock: they have left work() already or are
  // about to return from it.
  return taken;
}

bool BlockingPool::Completion::wait_briefly() const {
  const auto deadline = std::chrono::steady_clock::now() + kCallerWaitTime;
  for (unsigned round = 0;; ++round) {
    if (state_.load(std::memory_order_acquire) == kDone) return true;
    if (round % 64 == 63 && std::chrono::steady_clock::now() >= deadline) return false;
    cpu_relax();
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard guard(state_->lock);
  return state_->threads.size();
}

}  // namespace orvanta::runtime
