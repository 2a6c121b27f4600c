#include "http/internal/counting_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "http/blocking_pool.h"

namespace orvanta::http::internal {
namespace {

// Whether the count moved across each step: only the steps that suspend may move it, and each
// of them must.
asio::awaitable<void> steps(BlockingPool& pool) {
  const auto executor = co_await asio::this_coro::executor;
  const std::atomic<std::uint64_t>* count = executor.target<ConnectionExecutor>()->count();
  auto moved = [count, before = count->load()]() mutable {
    const std::uint64_t now = count->load();
    return std::exchange(before, now) != now;
  };
  int sum = 0;
  for (int i = 0; i < 1000; ++i) sum += i;  // plain work
  EXPECT_FALSE(moved()) << sum;
  co_await asio::post(executor, asio::use_awaitable);
  EXPECT_TRUE(moved());
  asio::steady_timer timer(executor);
  timer.expires_after(std::chrono::milliseconds(1));
  co_await timer.async_wait(asio::use_awaitable);
  EXPECT_TRUE(moved());
  // A job that is slow enough that its caller suspends.
  co_await pool.run([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  EXPECT_TRUE(moved());
}

TEST(ConnectionExecutor, CountsEveryResumption) {
  asio::io_context context;
  BlockingPool pool;
  auto done = asio::co_spawn(connection_executor(context), steps(pool), asio::use_future);
  context.run();
  done.get();
}

}  // namespace
}  // namespace orvanta::http::internal
