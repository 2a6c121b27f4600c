// A peer that ends its side while its bytes still look like the start of the HTTP/2 preface:
// the server must close the connection (and free its descriptor), whether the end arrives with
// the bytes or after the server has read them.
#include <dirent.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPreface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");

std::size_t open_descriptors(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

TEST(PrefaceEnd, EveryPrefixFollowedByTheEndOfTheStreamIsClosed) {
  TempDir dir;
  ServerProcess server(dir);
  const std::size_t descriptors_before = open_descriptors(server.pid());
  ASSERT_GT(descriptors_before, 0u);
  // Once "PRI * " has arrived the head is malformed (an asterisk target is for OPTIONS only), and
  // the automatic 400 comes before the close; shorter prefixes get nothing.
  const std::size_t malformed_from = std::string_view("PRI * ").size();
  for (std::size_t length = 1; length < kPreface.size(); ++length) {
    for (const bool end_later : {false, true}) {
      SCOPED_TRACE(::testing::Message() << length << " bytes, end later: " << end_later);
      Connection connection;
      if (end_later) {
        connection.send(kPreface.substr(0, length));
        // The server has read the bytes and waits for more when the end arrives.
        EXPECT_TRUE(connection.stays_quiet_for(20ms));
        connection.shut_down_sending();
      } else {
        connection.send_and_shut_down(kPreface.substr(0, length));
      }
      const std::string received = connection.read_to_end();
      if (length >= malformed_from) {
        EXPECT_TRUE(received.starts_with("HTTP/1.1 400 Bad Request\r\n")) << received;
      } else {
        EXPECT_EQ(received, "");
      }
    }
  }
  // The connections' descriptors are all closed again (the closes may trail the replies). The
  // count before may still hold the connection that found the port open.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (open_descriptors(server.pid()) > descriptors_before &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(open_descriptors(server.pid()), descriptors_before);
  // And the server still serves.
  EXPECT_EQ(request("GET", "/api/entries").status, 200);
}

}  // namespace
}  // namespace orvanta::testing
