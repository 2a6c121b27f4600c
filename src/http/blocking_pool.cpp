#include "http/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/joining_thread.h"

namespace orvanta::http {

struct BlockingPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;

  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<Job>> queue;
  // Invariant: a queued job is never left waiting while fewer threads wait than jobs are queued
  // and the limit allows another thread; see enqueue().
  std::size_t waiting = 0;
  bool stopping = false;
  std::list<JoiningThread> threads;
  // Threads that ended after idling; they are joined by the next enqueue() or the destructor,
  // since a thread cannot join itself.
  std::list<JoiningThread> finished;

  void work(std::list<JoiningThread>::iterator self);
};

void BlockingPool::State::work(std::list<JoiningThread>::iterator self) {
  std::unique_lock guard(lock);
  for (;;) {
    if (stopping) return;
    if (!queue.empty()) {
      std::unique_ptr<Job> job = std::move(queue.front());
      queue.pop_front();
      guard.unlock();
      job->run();
      job.reset();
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

void BlockingPool::enqueue(std::unique_ptr<Job> job) {
  std::list<JoiningThread> finished;
  {
    std::lock_guard guard(state_->lock);
    finished.swap(state_->finished);
    state_->queue.push_back(std::move(job));
    if (state_->queue.size() > state_->waiting && state_->threads.size() < state_->max_threads) {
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
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard guard(state_->lock);
  return state_->threads.size();
}

}  // namespace orvanta::http
