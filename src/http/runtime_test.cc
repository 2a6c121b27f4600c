#include "http/runtime.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "base/joining_thread.h"
#include "http/blocking_pool.h"
#include "http/internal/cpu_quota.h"

namespace orvanta::http {
namespace {

namespace fs = std::filesystem;

// A fake root with the files the cgroup lookup reads.
class CgroupTree : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("orvanta-cgroup-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, const std::string& text) {
    fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  fs::path root_;
};

TEST_F(CgroupTree, V2TakesTheSmallestQuotaUpTheTree) {
  write("proc/self/cgroup", "0::/app.slice/orvanta.service\n");
  write("proc/self/mountinfo",
        "22 1 0:21 / /proc rw - proc proc rw\n"
        "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
  write("sys/fs/cgroup/app.slice/orvanta.service/cpu.max", "max 100000\n");
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), std::nullopt);

  write("sys/fs/cgroup/app.slice/cpu.max", "250000 100000\n");
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), 2u);

  write("sys/fs/cgroup/app.slice/orvanta.service/cpu.max", "50000 100000\n");
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), 1u);  // half a processor still runs one thread
}

TEST_F(CgroupTree, V1CpuHierarchyInsideAContainer) {
  write("proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n");
  // The container sees its own cgroup mounted as the top of the hierarchy.
  write("proc/self/mountinfo",
        "40 30 0:35 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup "
        "rw,cpu,cpuacct\n");
  write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), std::nullopt);

  write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "350000\n");
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), 3u);
}

TEST_F(CgroupTree, MissingFilesMeanNoQuota) {
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), std::nullopt);
  write("proc/self/cgroup", "0::/a\n");
  EXPECT_EQ(internal::cgroup_cpu_limit(root_), std::nullopt);
}

TEST(AvailableParallelism, WithinTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::size_t count = available_parallelism();
  EXPECT_GE(count, 1u);
  EXPECT_LE(count, static_cast<std::size_t>(CPU_COUNT(&set)));
}

TEST(Runtime, WorkersInTurnOnNamedThreads) {
  Runtime runtime(3);
  ASSERT_EQ(runtime.worker_count(), 3u);
  std::vector<asio::io_context*> turns;
  for (int i = 0; i < 6; ++i) turns.push_back(&runtime.next_worker());
  EXPECT_EQ(std::set<asio::io_context*>(turns.begin(), turns.begin() + 3).size(), 3u);
  EXPECT_EQ(turns[0], turns[3]);
  EXPECT_EQ(turns[1], turns[4]);

  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::promise<std::string> name;
    auto future = name.get_future();
    asio::post(*turns[static_cast<std::size_t>(i)],
               [&name] { name.set_value(current_thread_name()); });
    names.insert(future.get());
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"orvanta-worker-1", "orvanta-worker-2", "orvanta-worker-3"}));
}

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
}  // namespace orvanta::http
