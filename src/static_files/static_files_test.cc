// File bodies through the real connection layer on an ephemeral port: straight from the file
// (sendfile) and through memory, whole, in ranges, and from a file that shrinks while it is sent.
#include "static_files/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/joining_thread.h"
#include "http/server.h"
#include "http/testing/http_client.h"
#include "runtime/runtime.h"

namespace orvanta::static_files {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

// The body after the head of the one response in `text`.
std::string body_of(const std::string& text) {
  const std::size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : text.substr(end + 4);
}

class FileBodies : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvanta-static-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    auto listener = http::bind_listener(runtime_, "127.0.0.1", 0);
    ASSERT_TRUE(listener.ok());
    port_ = listener->local_endpoint().port();
    http::start_accepting(
        runtime_, std::move(listener).value(),
        make_service(root_.string(), runtime_.blocking(), Settings{.zero_copy = GetParam()}));
    main_ = JoiningThread([this] { runtime_.main_context().run(); });
  }

  void TearDown() override {
    runtime_.main_context().stop();
    main_ = JoiningThread();
    fs::remove_all(root_);
  }

  void put(const std::string& name, const std::string& contents) {
    std::ofstream(root_ / name, std::ios::binary) << contents;
  }

  fs::path root_;
  runtime::Runtime runtime_{2};
  std::uint16_t port_ = 0;
  JoiningThread main_;
};

TEST_P(FileBodies, WholeFilesAndRanges) {
  const std::string file = pattern(3 * 65536 + 17);
  put("file.bin", file);
  struct Case {
    std::string fields;
    std::string body;
  };
  const Case cases[] = {
      {"", file},
      {"range: bytes=1-\r\n", file.substr(1)},
      {"range: bytes=65530-131080\r\n", file.substr(65530, 131080 - 65530 + 1)},
      {"range: bytes=-70000\r\n", file.substr(file.size() - 70000)},
      {"range: bytes=100-199\r\n", file.substr(100, 100)},  // small enough to read at once
  };
  http_client::Connection connection(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // Kept alive between them: each response ends exactly at its length.
    connection.send("GET /file.bin HTTP/1.1\r\n" + c.fields + "\r\n");
    const http_client::HttpResponse response = connection.read_response();
    ASSERT_EQ(response.header("content-length"), std::to_string(c.body.size())) << response.head;
    EXPECT_TRUE(response.body == c.body) << response.body.size() << " bytes";
  }
}

TEST_P(FileBodies, AFileThatShrinksWhileSentEndsTheResponseEarly) {
  // Large enough that the socket's buffers cannot take it all before the client reads.
  const std::size_t size = 64u << 20;
  put("shrinking.bin", pattern(size));
  http_client::Connection connection(port_);
  connection.send("GET /shrinking.bin HTTP/1.1\r\n\r\n");
  std::string start = connection.read_at_least(1 << 16);
  fs::resize_file(root_ / "shrinking.bin", 1 << 20);
  std::string text = start + connection.read_to_end();
  EXPECT_NE(text.find("content-length: " + std::to_string(size)), std::string::npos);
  const std::string body = body_of(text);
  EXPECT_LT(body.size(), size);
  EXPECT_GE(body.size(), 1u << 16);
  // Bytes up to the new end are the file's. Past it, sendfile may already have queued pages that
  // the truncation then dropped, whose bytes are undefined; the response is cut short either way.
  const std::string expected = pattern(size);
  const std::size_t checked =
      GetParam() ? std::min<std::size_t>(body.size(), 1 << 20) : body.size();
  EXPECT_TRUE(body.compare(0, checked, expected, 0, checked) == 0);
  // The connection is closed and the service goes on.
  put("small.txt", "still here");
  EXPECT_EQ(
      http_client::exchange(port_, "GET /small.txt HTTP/1.1\r\nconnection: close\r\n\r\n").body,
      "still here");
}

INSTANTIATE_TEST_SUITE_P(Paths, FileBodies, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Sendfile" : "ThroughMemory";
                         });

}  // namespace
}  // namespace orvanta::static_files
