// The cost of one hop to the blocking pool and back, as the static file service pays it for
// every request: a worker's coroutine hands a job to the pool and is resumed on its own worker.
// Prints the median over several runs of the round trips per second and the time per hop, for
// one coroutine at a time (latency) and for many at once on every worker (throughput).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "base/processors.h"
#include "runtime/blocking_pool.h"
#include "runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

asio::awaitable<void> hops(orvanta::runtime::BlockingPool& pool, int count,
                           std::atomic<int>& remaining, std::promise<void>& done) {
  for (int i = 0; i < count; ++i) co_await pool.run([] {});
  if (remaining.fetch_sub(1) == 1) done.set_value();
}

// Seconds for `tasks` coroutines, spread over the workers, to make `count` hops each.
double run(orvanta::runtime::Runtime& runtime, int tasks, int count) {
  std::atomic<int> remaining{tasks};
  std::promise<void> done;
  const auto start = Clock::now();
  for (int t = 0; t < tasks; ++t) {
    asio::co_spawn(runtime.next_worker(), hops(runtime.blocking(), count, remaining, done),
                   asio::detached);
  }
  done.get_future().wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  orvanta::runtime::Runtime runtime(std::max<std::size_t>(1, orvanta::available_parallelism()));
  const int per_task = 20000;
  for (int tasks : {1, 32}) {
    run(runtime, tasks, per_task / 10);  // warm-up: threads started, caches warm
    std::vector<double> seconds;
    for (int round = 0; round < 5; ++round) seconds.push_back(run(runtime, tasks, per_task));
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    const double hops_total = static_cast<double>(tasks) * per_task;
    std::printf("{\"tasks\": %d, \"hops_per_s\": %.0f, \"us_per_hop\": %.2f}\n", tasks,
                hops_total / median, median / per_task * 1e6);
  }
}
