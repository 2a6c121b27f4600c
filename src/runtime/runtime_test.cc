/*
 * Checks that a runtime of three workers hands out their contexts in rotation and that each
 * context runs its handlers on its own named thread.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include <asio/post.hpp>

namespace orvanta::runtime {
namespace {

TEST(Runtime, WorkersInTurnOnNamedThreads) {
  Runtime runtime(3);
  ASSERT_EQ(runtime.worker_count(), 3u);
  std::vector<asio::io_context*> turns;
  for (int i = 0; i < 6; ++i) turns.push_back(&runtime.next_worker());
  EXPECT_EQ(std::set<asio::io_context*>(turns.begin(), turns.begin() + 3).size(), 3u);
  // With three workers, turn 3 wraps round to index 3 % 3 = 0.
  EXPECT_EQ(turns[0], turns[3]);
  EXPECT_EQ(turns[1], turns[4]);

  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::promise<std::string> name;
    auto future = name.get_future();
    asio::post(*turns[static_cast<std::size_t>(i)],
               [&name] { name.set_value(current_thread_name()); });
    // Waiting here keeps `name`, which the handler holds by reference, in scope until the value is
    // set.
    names.insert(future.get());
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"orvanta-worker-1", "orvanta-worker-2", "orvanta-worker-3"}));
}

}  // namespace
}  // namespace orvanta::runtime
