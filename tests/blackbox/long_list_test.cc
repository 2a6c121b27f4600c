// The list of a large store as clients see it while it is being sent: every answer is the one
// version of the store its GET read, whole, however the store changes meanwhile; answers cut off
// in the middle, and versions that changes left behind, leave nothing in the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kEntries = 10'000;

// The data file of kEntries entries in the compact form, newest first, each text as the server
// writes it: the file's text is then exactly what GET /api/entries answers (4.6 MB).
std::string newest_first_store() {
  std::string text = "[";
  for (int i = 0; i < kEntries; ++i) {
    const int second = 90'000 - i;  // from 2026-01-02T01:00:00 down, one second apart
    char entry[1024];
    std::snprintf(entry, sizeof entry,
                  R"({"id":"%08x-0000-4000-8000-00000000abcd","template_type":"task",)"
                  R"("title":"Entry %05d","description":"%s","tags":["home","t%d"],)"
                  R"("frequency":null,"status":"Active","event_date":null,)"
                  R"("details":{"n":%d,"note":"%s"},)"
                  R"("created_at":"2026-01-%02dT%02d:%02d:%02d.000001Z","updated_at":null})",
                  i, i, std::string(200 + static_cast<std::size_t>(i % 50), 'd').c_str(), i % 7, i,
                  std::string(100 + static_cast<std::size_t>(i % 30), 'n').c_str(),
                  1 + second / 86'400, second % 86'400 / 3600, second % 3600 / 60, second % 60);
    if (i > 0) text += ',';
    text += entry;
  }
  return text + "]";
}

std::string post_body(int n) {
  return R"({"template_type":"task","title":"Added )" + std::to_string(n) + R"(","details":null})";
}

// A GET of the list on a connection with a small receive buffer: the server can send the body
// only as fast as the test reads it, so it is still sending while the test does other things.
class SlowReader {
 public:
  SlowReader() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int size = 16 * 1024;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the server");
    }
    const std::string_view get = "GET /api/entries HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
    if (::send(fd_, get.data(), get.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(get.size())) {
      throw std::runtime_error("cannot send the request");
    }
  }
  ~SlowReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  // Reads until at least `count` bytes of the response have come: the server is answering.
  void read_at_least(std::size_t count) {
    while (received_.size() < count) receive();
  }

  // Reads the rest of the response; its body.
  std::string body() {
    std::size_t end = std::string::npos;
    while ((end = received_.find("\r\n\r\n")) == std::string::npos) receive();
    HttpResponse head;
    parse_head(std::string_view(received_).substr(0, end + 4), head);
    EXPECT_EQ(head.status, 200);
    const std::size_t length = std::stoul(head.header("content-length").value_or("0"));
    while (received_.size() < end + 4 + length) receive();
    return received_.substr(end + 4);
  }

  // Ends the connection in the middle of the body: with a reset, or by closing it, which resets
  // it too, as the body's bytes already received are never read.
  void cut(bool reset) {
    if (reset) {
      const linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  void receive() {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 10'000) != 1) throw std::runtime_error("the server stays quiet");
    char buffer[16 * 1024];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) throw std::runtime_error("the server ended the connection");
    received_.append(buffer, static_cast<std::size_t>(got));
  }

  int fd_;
  std::string received_;
};

std::string proc(pid_t pid, std::string_view rest) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(rest);
}

// The server's open descriptors, and of them those of list bodies in memory files.
struct Descriptors {
  std::size_t all = 0;
  std::size_t list_files = 0;
};

Descriptors descriptors(pid_t pid) {
  Descriptors found;
  for (const auto& entry : std::filesystem::directory_iterator(proc(pid, "fd"))) {
    ++found.all;
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("/memfd:orvanta-list")) ++found.list_files;
  }
  return found;
}

bool operator==(const Descriptors& a, const Descriptors& b) {
  return a.all == b.all && a.list_files == b.list_files;
}

std::ostream& operator<<(std::ostream& out, const Descriptors& found) {
  return out << found.all << " descriptors, " << found.list_files << " of list bodies";
}

// Waits (bounded) until the server holds `expected` descriptors: connections that ended are
// closed, and the versions they sent freed, as soon as the server notices.
Descriptors settled(pid_t pid, Descriptors expected) {
  Descriptors now = descriptors(pid);
  for (int i = 0; i < 500 && !(now == expected); ++i) {
    std::this_thread::sleep_for(10ms);
    now = descriptors(pid);
  }
  return now;
}

// How many memory files a current long list takes: one where the build and the system send long
// lists from memory files, none where they send them by gathered writes.
#if defined(ORVANTA_NO_MEMORY_FILES)
constexpr std::size_t kFilePerList = 0;
#else
constexpr std::size_t kFilePerList = 1;
#endif

class LongList : public ::testing::Test {
 protected:
  LongList() {
    dir_.write("data.json", first_);
    server_.emplace(dir_);
  }

  // Adds an entry; the list it makes, from the version before.
  std::string add(int n) {
    const HttpResponse created = request("POST", "/api/entries", post_body(n));
    EXPECT_EQ(created.status, 200);
    return "[" + created.body + "," + versions_.back().substr(1);
  }

  const std::string first_ = newest_first_store();
  std::vector<std::string> versions_{first_};
  TempDir dir_;
  std::optional<ServerProcess> server_;
};

TEST_F(LongList, EveryAnswerIsTheWholeVersionItsGetReadWhileChangesComeMidSend) {
  ASSERT_EQ(request("GET", "/api/entries").body, first_);  // the list's compact form, exactly
  // A reader starts before every change and reads on only after all of them.
  std::vector<std::unique_ptr<SlowReader>> readers;
  for (int n = 1; n <= 4; ++n) {
    readers.push_back(std::make_unique<SlowReader>());
    readers.back()->read_at_least(64 * 1024);
    versions_.push_back(add(n));
  }
  readers.push_back(std::make_unique<SlowReader>());
  for (std::size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE("reader " + std::to_string(i));
    const std::string body = readers[i]->body();
    ASSERT_EQ(body.size(), versions_[i].size());
    EXPECT_TRUE(body == versions_[i]) << "not the version the GET read";  // 4.6 MB: not printed
  }
  const std::string last = request("GET", "/api/entries").body;
  EXPECT_TRUE(last == versions_.back());
  EXPECT_EQ(server_->err(), "");
}

TEST_F(LongList, AVersionGoesWithTheLastAnswerSendingItAndCutAnswersLeaveNothing) {
  const pid_t pid = server_->pid();
  // The first save opens the data file, which saves keep open.
  versions_.push_back(add(0));
  ASSERT_TRUE(request("GET", "/api/entries").body == versions_.back());
  const Descriptors start = descriptors(pid);
  EXPECT_EQ(start.list_files, kFilePerList);
  const Descriptors plus_reader{start.all + 1, start.list_files};
  {
    // A change ends the current version: only the GET still sending it keeps it.
    SlowReader reading;
    reading.read_at_least(64 * 1024);
    versions_.push_back(add(1));
    EXPECT_EQ(descriptors(pid).list_files, kFilePerList);
    ASSERT_TRUE(request("GET", "/api/entries").body == versions_.back());
    EXPECT_EQ(descriptors(pid).list_files, 2 * kFilePerList);
    EXPECT_TRUE(reading.body() == versions_[versions_.size() - 2]);
    EXPECT_EQ(settled(pid, plus_reader), plus_reader);
  }
  versions_.push_back(add(2));
  const Descriptors ended{start.all - kFilePerList, 0};
  EXPECT_EQ(settled(pid, ended), ended)
      << "the version a change ended stayed without a GET sending it";

  long resident_after_warm_up = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 50) versions_.push_back(add(3 + i));
    if (i == 100) resident_after_warm_up = resident_kib(pid);
    SlowReader cut;
    cut.read_at_least(16 * 1024);
    cut.cut(i % 2 == 0);
  }
  EXPECT_EQ(settled(pid, start), start) << "left behind by answers cut off";
  // What the cut answers held went back for reuse (unless freed memory is held back, or the
  // resident memory is mostly an emulator's).
  if (!kSanitized && sizeof ORVANTA_EMULATOR <= 1) {
    EXPECT_LT(resident_kib(pid), resident_after_warm_up + 4096);
  }
  ASSERT_TRUE(request("GET", "/api/entries").body == versions_.back());
  EXPECT_EQ(server_->err(), "");
}

}  // namespace
}  // namespace orvanta::testing
