/*
 * Uses short sleeps and shared atomics to show when a thread is joined: on destruction and on
 * assignment, but not when it is moved from.
 */
#include "base/joining_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

TEST(JoiningThread, DestructionJoins) {
  std::atomic<bool> done{false};
  {
    JoiningThread thread([&done] {
      std::this_thread::sleep_for(20ms);
      done = true;
    });
    EXPECT_TRUE(thread.joinable());
  }
  EXPECT_TRUE(done);
}

TEST(JoiningThread, AssignmentJoinsTheFormerThread) {
  std::atomic<int> finished{0};
  JoiningThread thread([&finished] {
    std::this_thread::sleep_for(20ms);
    ++finished;
  });
  // The new thread starts before the assignment joins the old one, so afterwards one or both may
  // have finished.
  thread = JoiningThread([&finished] { ++finished; });
  EXPECT_GE(finished.load(), 1);
  thread = JoiningThread();
  EXPECT_EQ(finished.load(), 2);
  EXPECT_FALSE(thread.joinable());
}

TEST(JoiningThread, MovesWithoutJoining) {
  std::atomic<bool> release{false};
  // Growing the vector moves its elements while their threads still wait for release, so a join
  // during a move would hang.
  std::vector<JoiningThread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&release] {
      while (!release) std::this_thread::sleep_for(1ms);
    });
  }
  JoiningThread moved = std::move(threads.front());
  EXPECT_TRUE(moved.joinable());
  EXPECT_FALSE(threads.front().joinable());
  // Must come before the scope ends, since the destructors join threads that wait for this flag.
  release = true;
}

}  // namespace
}  // namespace orvanta
