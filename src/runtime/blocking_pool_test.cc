#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "base/joining_thread.h"

namespace orvanta::runtime {
namespace {

asio::awaitable<std::string> run_on_pool(BlockingPool& pool, bool fail) {
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id job_thread;
  std::string text = co_await pool.run([&job_thread, fail] {
    job_thread = std::this_thread::get_id();
    if (fail) throw std::runtime_error("file went away");
    return std::string("read");
  });
  // Back on the caller's executor, after running elsewhere.
  EXPECT_EQ(std::this_thread::get_id(), caller);
  EXPECT_NE(job_thread, caller);
  co_return text;
}

TEST(BlockingPool, RunResumesTheCallerWithTheOutcome) {
  // The context outlives the pool, whose destructor waits for the job posting the resumption.
  asio::io_context context;
  BlockingPool pool;
  auto value = asio::co_spawn(context, run_on_pool(pool, false), asio::use_future);
  auto failure = asio::co_spawn(context, run_on_pool(pool, true), asio::use_future);
  context.run();
  EXPECT_EQ(value.get(), "read");
  try {
    failure.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "file went away");
  }
}

asio::awaitable<int> run_in_sequence(BlockingPool& pool) {
  // Short jobs right after one another (taken by a thread still looking for work, the caller
  // waiting without suspending) and now and then one too slow for that (the caller suspends).
  int sum = 0;
  for (int i = 1; i <= 2000; ++i) {
    sum += co_await pool.run([i] {
      if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return i;
    });
  }
  co_return sum;
}

TEST(BlockingPool, ShortAndSlowJobsInSequence) {
  asio::io_context context;
  BlockingPool pool;
  auto sum = asio::co_spawn(context, run_in_sequence(pool), asio::use_future);
  context.run();
  EXPECT_EQ(sum.get(), 2000 * 2001 / 2);
}

TEST(BlockingPool, ThreadsStartOnDemandUpToTheLimit) {
  BlockingPool pool(2);
  std::latch release(1);
  std::latch started(2);
  std::promise<void> third_ran;
  for (int i = 0; i < 2; ++i) {
    pool.submit([&] {
      started.count_down();
      release.wait();
    });
  }
  started.wait();  // both run at once, so two threads exist
  pool.submit([&third_ran] { third_ran.set_value(); });
  EXPECT_EQ(pool.thread_count(), 2u);
  release.count_down();
  third_ran.get_future().wait();  // taken by one of the two once free
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(BlockingPool, NoJobIsLostBetweenSpinningAndSleeping) {
  // Bursts with pauses, so that threads keep moving between running, looking for work and
  // sleeping while jobs arrive from several threads: a job missed by all of them never runs.
  BlockingPool pool(3);
  constexpr int kSubmitters = 4;
  constexpr int kJobs = 20000;
  std::atomic<int> ran{0};
  std::promise<void> all_ran;
  {
    std::vector<JoiningThread> submitters;
    for (int t = 0; t < kSubmitters; ++t) {
      submitters.emplace_back([&pool, &ran, &all_ran, t] {
        for (int i = 0; i < kJobs; ++i) {
          pool.submit([&ran, &all_ran] {
            if (ran.fetch_add(1) + 1 == kSubmitters * kJobs) all_ran.set_value();
          });
          if ((i + t) % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(60));
        }
      });
    }
  }
  ASSERT_EQ(all_ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << ran.load() << " of " << kSubmitters * kJobs;
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(4, std::chrono::milliseconds(10));
  for (int round = 0; round < 2; ++round) {
    std::promise<void> ran;
    pool.submit([&ran] { ran.set_value(); });
    ran.get_future().wait();
    // Bounded wait for the idle thread to go; the bound is generous and no duration is asserted.
    for (int i = 0; i < 5000 && pool.thread_count() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pool.thread_count(), 0u);
  }
}

}  // namespace
}  // namespace orvanta::runtime
