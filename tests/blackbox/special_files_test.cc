// Files that are not regular files, where the service expects one: a FIFO, a device node. Such a
// data file is never waited on nor replaced, and such a file in static/ is answered at once as a
// file that cannot be read.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNewEntry =
    R"({"template_type":"task","title":"Water the plants","details":null})";
constexpr std::string_view kSaveFailed = "CRITICAL ERROR: Could not save data.json: ";

// Makes the special file at `path`; false when this process may not (a device node needs root).
using Maker = std::function<bool(const std::string& path)>;

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

// A character device node with the numbers of the system's null device.
bool make_device(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

bool still_special(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

// Starts the server over a data file that `make` made special (data.json itself, or the target of
// data.json as a symbolic link) and checks that it is neither waited on nor replaced.
void check_special_data_file(const Maker& make, bool through_link) {
  TempDir dir;
  const std::string special = dir.file(through_link ? "special" : "data.json");
  if (!make(special)) {
    GTEST_SKIP() << "cannot make the file here: a device node needs root";
  }
  if (through_link) fs::create_symlink("special", dir.file("data.json"));
  // Nothing ever writes to the FIFO: the server must start and serve all the same (the wait for
  // its port is bounded).
  ServerProcess server(dir);
  EXPECT_TRUE(server.running());
  EXPECT_EQ(request("GET", "/api/entries").body, "[]");
  ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
  ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
  // Each save refuses, saying why, and the changes are served from memory.
  const std::string err = server.err();
  EXPECT_TRUE(err.starts_with(kSaveFailed)) << err;
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  const std::string list = request("GET", "/api/entries").body;
  EXPECT_NE(list.find("Water the plants"), list.rfind("Water the plants")) << list;
  EXPECT_TRUE(still_special(special));
  if (through_link) {
    EXPECT_TRUE(fs::is_symlink(dir.file("data.json")));
  }
  // Nothing was written beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, through_link ? 2u : 1u);
}

TEST(SpecialDataFile, AFifoIsNeitherWaitedOnNorReplaced) {
  check_special_data_file(make_fifo, false);
}

TEST(SpecialDataFile, ALinkToAFifoIsNeitherWaitedOnNorReplaced) {
  check_special_data_file(make_fifo, true);
}

TEST(SpecialDataFile, ALinkToADeviceNodeIsNeverReplaced) {
  check_special_data_file(make_device, true);
}

class SpecialStaticFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.file("static"));
    dir_.write("static/index.html", "home");
  }

  // Sends more GETs for `target` than the pool has threads, all in flight at once, then GETs a
  // regular file: none of the first may hold a thread while it waits on the special file.
  void check_answered_at_once(const std::string& target) {
    constexpr int kInFlight = 600;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < kInFlight; ++i) {
      connections.push_back(std::make_unique<Connection>());
      connections.back()->send("GET " + target + " HTTP/1.1\r\nhost: localhost\r\n\r\n");
    }
    // The client's waits are bounded: a server that waits on the file fails here.
    HttpResponse index = request("GET", "/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "home");
    for (auto& connection : connections) {
      HttpResponse response = connection->read_response();
      EXPECT_EQ(response.status, 500);
      EXPECT_EQ(response.body, "");
    }
    EXPECT_EQ(request("HEAD", target).status, 500);
    EXPECT_TRUE(still_special(dir_.file("static" + target)));
    const std::string out = server_->out();
    EXPECT_NE(out.find("Failed to read file"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out.substr(0, 2000);
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(SpecialStaticFile, AFifoIsAnsweredAtOnceAsAFileThatCannotBeRead) {
  ASSERT_TRUE(make_fifo(dir_.file("static/pipe")));
  server_ = std::make_unique<ServerProcess>(dir_);
  check_answered_at_once("/pipe");
}

TEST_F(SpecialStaticFile, ADeviceNodeIsAnsweredAtOnceAsAFileThatCannotBeRead) {
  if (!make_device(dir_.file("static/device"))) {
    GTEST_SKIP() << "a device node needs root";
  }
  server_ = std::make_unique<ServerProcess>(dir_);
  check_answered_at_once("/device");
}

}  // namespace
}  // namespace orvanta::testing
