// The memory that a burst of connections held goes back to the system once they have closed.
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;

// `count` connections, each of which has had one request answered and stays open.
std::vector<std::unique_ptr<Connection>> kept_alive(std::size_t count) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (std::size_t i = 0; i < count; ++i) connections.push_back(std::make_unique<Connection>());
  for (auto& connection : connections) {
    connection->send("GET /api/entries HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n");
  }
  for (auto& connection : connections) EXPECT_EQ(connection->read_response().status, 200);
  return connections;
}

TEST(Memory, WhatABurstOfConnectionsHeldGoesBackOnceTheyClose) {
  if (sizeof ORVANTA_EMULATOR > 1) {
    GTEST_SKIP() << "under an emulator the server's resident memory is mostly the emulator's";
  }
  if (kSanitized) {
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
  }
  constexpr std::size_t kBurst = 10'000;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < kBurst + 200) {
    GTEST_SKIP() << "the descriptor limit (" << limit.rlim_max << ") is below " << kBurst + 200;
  }
  // The test holds one end of every connection and the server, which inherits the limit, the
  // other.
  const rlimit raised{limit.rlim_max, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  TempDir dir;
  ServerProcess server(dir);
  // Before: a server whose workers have each served some connections, and given their memory
  // back, so that the figure is what their allocators keep at work, not what they started with.
  kept_alive(1000);
  std::this_thread::sleep_for(4s);
  const long before = resident_kib(server.pid());

  std::vector<std::unique_ptr<Connection>> burst = kept_alive(kBurst);
  const long held = resident_kib(server.pid());
  EXPECT_GT(held, 4 * before) << "the burst held too little for the test to tell anything";
  burst.clear();

  long after = resident_kib(server.pid());
  for (auto deadline = std::chrono::steady_clock::now() + 8s;
       after > 2 * before && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    after = resident_kib(server.pid());
  }
  EXPECT_LE(after, 2 * before) << "KiB resident: " << before << " before the burst, " << held
                               << " with it, " << after << " eight seconds after it closed";
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace orvanta::testing
