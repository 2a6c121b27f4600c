#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>

#include "http/server.h"

namespace orvanta::http {
namespace {

// The static AArch64 build sets ORVANTA_ANDROID_BACKLOG, so that this path runs in a test too.
TEST(ListenBacklog, FollowsThePlatform) {
#if defined(__ANDROID__) || defined(ORVANTA_ANDROID_BACKLOG)
  EXPECT_EQ(listen_backlog(), 128);
#else
  std::ifstream in("/proc/sys/net/core/somaxconn");
  long maximum = 0;
  if (in >> maximum && maximum > 0) {
    EXPECT_EQ(listen_backlog(), maximum);
  } else {
    EXPECT_EQ(listen_backlog(), SOMAXCONN);
  }
#endif
}

}  // namespace
}  // namespace orvanta::http
