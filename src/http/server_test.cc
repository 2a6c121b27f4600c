// Loopback tests through the real accept loop, on an ephemeral port.
#include "http/server.h"
#include "base/testing/case_trace.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/fault.h"
#include "base/joining_thread.h"
#include "base/source_location.h"
#include "base/unique_fd.h"
#include "http/testing/http_client.h"
#include "logging/log.h"

namespace orvanta::http {
namespace {

using http_client::Connection;
using http_client::mask_dates;

// The next response on `client`, head and body as they came.
std::string next_response(Connection& client) {
  const http_client::HttpResponse response = client.read_response();
  return response.head + response.body;
}

// "HTTP/1.1 200 OK" with the echo handler's body.
std::string echoed(std::string_view body, std::string_view version = "HTTP/1.1",
                   std::string_view connection = "") {
  std::string text = std::string(version) + " 200 OK\r\ncontent-type: text/plain\r\n";
  if (!connection.empty()) text += "connection: " + std::string(connection) + "\r\n";
  text += "content-length: " + std::to_string(body.size()) + "\r\ndate: <date>\r\n\r\n";
  text += body;
  return text;
}

class Pieces final : public BodyStream {
 public:
  Pieces(std::vector<std::string> pieces, std::optional<std::uint64_t> length, bool gathers = false)
      : pieces_(std::move(pieces)), length_(length), gathers_(gathers) {}
  std::optional<std::uint64_t> length() const override { return length_; }
  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    if (next_ == pieces_.size()) co_return std::span<const char>();
    const std::string& piece = pieces_[next_++];
    co_return std::span<const char>(piece.data(), piece.size());
  }
  bool gathers() const override { return gathers_; }
  std::size_t next_pieces(std::span<std::string_view> out) override {
    std::size_t count = 0;
    while (count < out.size() && next_ < pieces_.size()) out[count++] = pieces_[next_++];
    return count;
  }

 private:
  std::vector<std::string> pieces_;
  std::optional<std::uint64_t> length_;
  bool gathers_;
  std::size_t next_ = 0;
};

// A stream whose bytes lie in a file the connection sends from, announced as `length` bytes.
class FromFile final : public BodyStream {
 public:
  FromFile(std::string_view bytes, std::uint64_t length) : file_(std::tmpfile()), length_(length) {
    if (file_ == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
      throw std::runtime_error("no temporary file for the test");
    }
  }
  ~FromFile() override { std::fclose(file_); }
  FromFile(const FromFile&) = delete;
  FromFile& operator=(const FromFile&) = delete;

  std::optional<std::uint64_t> length() const override { return length_; }
  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    co_return fail(std::string("read through next() instead of from the file"));
  }
  int memory_file() const override { return ::fileno(file_); }

 private:
  std::FILE* file_;
  std::uint64_t length_;
};

// 3,000 pieces of 4,099 bytes, no two alike and no byte like its neighbours: far more than the
// socket takes at once, and writes that end inside a piece.
std::vector<std::string> many_pieces() {
  std::vector<std::string> pieces(3000, std::string(4099, ' '));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    for (std::size_t j = 0; j < pieces[i].size(); ++j) {
      pieces[i][j] = static_cast<char>('a' + (i * 7 + j) % 26);
    }
  }
  return pieces;
}

// many_pieces() as one text.
const std::string& many_bytes() {
  static const std::string bytes = [] {
    std::string all;
    for (const std::string& piece : many_pieces()) all += piece;
    return all;
  }();
  return bytes;
}

const SourceLocation kFaultPlace = SourceLocation::current();

class Server : public testing::Test {
 protected:
  void SetUp() override {
    auto listener = bind_listener(runtime_, "127.0.0.1", 0);
    ASSERT_TRUE(listener.ok()) << listener.error().message();
    port_ = listener->local_endpoint().port();
    start_accepting(runtime_, std::move(listener).value(),
                    [this](const Request& request, RequestContext&, Body& body) {
                      return handle(request, body);
                    });
    main_ = JoiningThread([this] { runtime_.main_context().run(); });
  }

  void TearDown() override {
    runtime_.main_context().stop();
    main_ = JoiningThread();
  }

  // Echoes method, target and body; a few paths behave differently.
  asio::awaitable<Response> handle(const Request& request, Body& body) {
    if (request.path == "/fault") throw Fault("handler gave up", kFaultPlace);
    if (request.path == "/throw") throw std::runtime_error("boom");
    if (request.path == "/stream" || request.path == "/stream-sized") {
      Response response;
      std::optional<std::uint64_t> length;
      if (request.path == "/stream-sized") length = 4;
      response.stream = std::make_unique<Pieces>(std::vector<std::string>{"ab", "cd"}, length);
      co_return response;
    }
    if (request.path == "/gathered") {
      Response response;
      response.stream = std::make_unique<Pieces>(many_pieces(), 3000 * 4099, true);
      co_return response;
    }
    if (request.path == "/gathered-short" || request.path == "/gathered-long") {
      Response response;
      const std::uint64_t length = request.path == "/gathered-short" ? 10 : 2;
      response.stream =
          std::make_unique<Pieces>(std::vector<std::string>{"ab", "cd"}, length, true);
      co_return response;
    }
    if (request.path == "/from-file") {
      Response response;
      response.stream = std::make_unique<FromFile>(many_bytes(), many_bytes().size());
      co_return response;
    }
    if (request.path == "/from-file-short") {
      Response response;
      response.stream = std::make_unique<FromFile>("abcd", 10);
      co_return response;
    }
    if (request.path == "/large") {
      Response response;
      response.body.assign(8u << 20, 'x');  // more than the socket takes at once
      co_return response;
    }
    if (request.path == "/timer") {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      timer.expires_after(std::chrono::milliseconds(0));
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (request.path == "/gated") {
      gated_called_.set_value();
      asio::steady_timer timer(co_await asio::this_coro::executor);
      while (!gate_open_) {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    std::string text = std::string(request.method) + " " + std::string(request.target) + " ";
    if (request.path != "/peek") {
      for (;;) {
        auto read = co_await body.read_some(text, 3);
        if (!read) {
          Response failed = Response::empty(400);
          failed.body = read.error();
          co_return failed;
        }
        if (*read == 0) break;
      }
    }
    Response response;
    response.headers.emplace_back("content-type", "text/plain");
    response.body = std::move(text);
    co_return response;
  }

  runtime::Runtime runtime_{1};  // one worker: a connection's fault report precedes later responses
  std::uint16_t port_ = 0;
  JoiningThread main_;
  std::promise<void> gated_called_;
  std::atomic<bool> gate_open_{false};
};

TEST_F(Server, KeepAliveAnswersPipelinedRequestsInOrder) {
  Connection client(port_);
  client.send(
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
      "POST /c?q HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"
      "GET /d HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(mask_dates(client.read_to_end()), echoed("GET /a ") + echoed("POST /b hello") +
                                                  echoed("POST /c?q abcdefg") +
                                                  echoed("GET /d ", "HTTP/1.1", "close"));
}

// A read may leave the socket empty (the next bytes then come as news from the reactor) or leave
// bytes in it (the next read must take them without news): neither may stall the connection.
TEST_F(Server, EveryReadIsFollowedByTheNextWhateverItLeft) {
  {
    // Bytes one at a time, each after the last read emptied the socket.
    Connection client(port_);
    for (const char byte : std::string_view("POST /slow HTTP/1.1\r\nContent-Length: 2\r\n\r\nab")) {
      client.send(std::string_view(&byte, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(mask_dates(next_response(client)), echoed("POST /slow ab"));
  }
  {
    // Far more pipelined bytes than one read takes.
    std::string requests;
    std::string answers;
    for (int i = 0; i < 600; ++i) {
      const std::string path = "/p" + std::to_string(i);
      requests += "GET " + path + " HTTP/1.1\r\nX-Padding: " + std::string(40, 'x') + "\r\n\r\n";
      answers += echoed("GET " + path + " ");
    }
    requests += "GET /end HTTP/1.1\r\nConnection: close\r\n\r\n";
    answers += echoed("GET /end ", "HTTP/1.1", "close");
    Connection client(port_);
    client.send(requests);
    EXPECT_EQ(mask_dates(client.read_to_end()), answers);
  }
}

TEST_F(Server, UnreadBodiesAreDiscarded) {
  Connection client(port_);
  client.send(
      "POST /peek HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789"
      "POST /peek HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
      "GET /after HTTP/1.0\r\n\r\n");
  EXPECT_EQ(mask_dates(client.read_to_end()),
            echoed("POST /peek ") + echoed("POST /peek ") + echoed("GET /after ", "HTTP/1.0"));
}

TEST_F(Server, StreamedBodies) {
  Connection client(port_);
  client.send(
      "GET /stream HTTP/1.1\r\n\r\n"
      "GET /stream-sized HTTP/1.1\r\n\r\n"
      "HEAD /stream-sized HTTP/1.1\r\n\r\n"
      "GET /stream HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(mask_dates(client.read_to_end()),
            "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\ndate: <date>\r\n\r\n"
            "2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n"
            "HTTP/1.1 200 OK\r\ncontent-length: 4\r\ndate: <date>\r\n\r\nabcd"
            "HTTP/1.1 200 OK\r\ncontent-length: 4\r\ndate: <date>\r\n\r\n"
            // Without a length an HTTP/1.0 body ends with the connection.
            "HTTP/1.0 200 OK\r\ndate: <date>\r\n\r\nabcd");
}

// Pieces handed over for gathered writes arrive whole and in order, however many writes they
// take; a stream yielding fewer or more bytes than it announced ends the connection there.
TEST_F(Server, GatheredBodiesAreSentWholeOrEndTheConnection) {
  {
    Connection client(port_);
    client.send("GET /gathered HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string expected = "HTTP/1.1 200 OK\r\ncontent-length: 12297000\r\ndate: <date>\r\n\r\n";
    for (const std::string& piece : many_pieces()) expected += piece;
    expected += echoed("GET /a ", "HTTP/1.1", "close");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the socket fills meanwhile
    EXPECT_TRUE(mask_dates(client.read_to_end()) == expected);    // 12 MB: not printed
  }
  {
    Connection client(port_);
    client.send("GET /gathered-short HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(mask_dates(client.read_to_end()),
              "HTTP/1.1 200 OK\r\ncontent-length: 10\r\ndate: <date>\r\n\r\nabcd");
  }
  {
    Connection client(port_);
    client.send("GET /gathered-long HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(mask_dates(client.read_to_end()),
              "HTTP/1.1 200 OK\r\ncontent-length: 2\r\ndate: <date>\r\n\r\nab");
  }
}

// A body the kernel sends from a file arrives whole after its head, however many times the
// socket fills; a HEAD gets the head alone; a file shorter than announced ends the connection.
TEST_F(Server, BodiesFromAFileAreSentWholeOrEndTheConnection) {
  {
    Connection client(port_);
    client.send(
        "GET /from-file HTTP/1.1\r\n\r\nHEAD /from-file HTTP/1.1\r\n\r\n"
        "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n");
    const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 12297000\r\ndate: <date>\r\n\r\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the socket fills meanwhile
    const std::string all = client.read_to_end();
    const std::size_t body_at = all.find("\r\n\r\n") + 4;
    EXPECT_EQ(mask_dates(all.substr(0, body_at)), head);
    // 12 MB: compared without printing.
    EXPECT_TRUE(all.compare(body_at, many_bytes().size(), many_bytes()) == 0);
    EXPECT_EQ(mask_dates(all.substr(std::min(all.size(), body_at + many_bytes().size()))),
              head + echoed("GET /a ", "HTTP/1.1", "close"));
  }
  {
    Connection client(port_);
    client.send("GET /from-file-short HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(mask_dates(client.read_to_end()),
              "HTTP/1.1 200 OK\r\ncontent-length: 10\r\ndate: <date>\r\n\r\nabcd");
  }
}

TEST_F(Server, ContinueIsSentOnlyWhenTheHandlerReads) {
  Connection client(port_);
  client.send("POST /gated HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  gated_called_.get_future().wait();
  EXPECT_TRUE(client.stays_quiet_for(std::chrono::milliseconds(0)));
  gate_open_ = true;
  EXPECT_EQ(next_response(client), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("data");
  EXPECT_EQ(mask_dates(next_response(client)), echoed("POST /gated data"));
}

TEST_F(Server, RequestsArrivingWhileTheHandlerWaitsAreServed) {
  // The next request (and then the end of the stream) comes while the handler is suspended: the
  // connection must not wait for news of the socket that came while nobody was reading.
  Connection client(port_);
  client.send("GET /gated HTTP/1.1\r\n\r\n");
  gated_called_.get_future().wait();
  client.send("GET /after HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker sees it arrive
  gate_open_ = true;
  EXPECT_EQ(mask_dates(next_response(client)), echoed("GET /gated "));
  EXPECT_EQ(mask_dates(next_response(client)), echoed("GET /after "));
  client.send("GET /last HTTP/1.1\r\n\r\n");
  EXPECT_EQ(mask_dates(next_response(client)), echoed("GET /last "));
}

TEST_F(Server, RequestsArrivingWhileTheResponseWaitsForTheSocketAreServed) {
  // The response fills the socket, so its write waits; the next request comes meanwhile.
  Connection client(port_);
  client.send("GET /large HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  client.send("GET /after HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string large = next_response(client);
  EXPECT_EQ(large.size() - large.find("\r\n\r\n") - 4, 8u << 20);
  EXPECT_EQ(mask_dates(next_response(client)), echoed("GET /after "));
}

TEST_F(Server, NoContinueWithoutABodyRead) {
  {
    // The handler answers without reading: no interim response, and since the client may or may
    // not send the body now, the connection closes.
    Connection client(port_);
    client.send("POST /peek HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(mask_dates(client.read_to_end()), echoed("POST /peek ", "HTTP/1.1", "close"));
  }
  {
    Connection client(port_);
    client.send("POST /b HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nabcd");
    EXPECT_EQ(mask_dates(client.read_to_end()), echoed("POST /b abcd", "HTTP/1.0"));
  }
}

TEST_F(Server, Http2PrefaceIsClosedWithoutAByte) {
  Connection client(port_);
  client.send(std::string_view("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
  EXPECT_EQ(client.read_to_end(), "");
}

TEST_F(Server, MalformedHeadsAreAnsweredAndClosed) {
  std::string many_fields = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many_fields += "X-" + std::to_string(i) + ": v\r\n";
  many_fields += "\r\n";
  struct Case {
    int line;
    std::string sent;
    std::string answer;
  };
  const Case cases[] = {
      {__LINE__, "GET / HTTP/2.0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nconnection: close\r\ncontent-length: 0\r\n"
       "date: <date>\r\n\r\n"},
      {__LINE__, many_fields,
       "HTTP/1.1 431 Request Header Fields Too Large\r\nconnection: close\r\n"
       "content-length: 0\r\ndate: <date>\r\n\r\n"},
      // After an HTTP/1.0 request the error is answered in HTTP/1.0.
      {__LINE__, "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /\x01 HTTP/1.1\r\n\r\n",
       "HTTP/1.0 200 OK\r\ncontent-type: text/plain\r\nconnection: keep-alive\r\n"
       "content-length: 7\r\ndate: <date>\r\n\r\nGET /a "
       "HTTP/1.0 400 Bad Request\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Connection client(port_);
    client.send(c.sent);
    EXPECT_EQ(mask_dates(client.read_to_end()), c.answer);
  }
}

TEST_F(Server, PeerEndingMidHeadGetsNoResponse) {
  Connection client(port_);
  client.send("GET / HTTP/1.1\r\nHost:");
  client.shut_down_sending();
  EXPECT_EQ(client.read_to_end(), "");
}

// A body cut short fails the application's read; what it answers is written, then the connection
// closes.
TEST_F(Server, PeerEndingMidBodyGetsTheAnswerToTheFailedRead) {
  const std::string cases[] = {
      "POST /b HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
      "POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
  };
  for (const std::string& sent : cases) {
    SCOPED_TRACE(sent);
    Connection client(port_);
    client.send(sent);
    client.shut_down_sending();
    const std::string received = client.read_to_end();
    EXPECT_TRUE(received.starts_with("HTTP/1.1 400 Bad Request\r\nconnection: close\r\n"))
        << received;
    EXPECT_TRUE(received.ends_with("connection closed before the request body was complete"))
        << received;
  }
}

TEST_F(Server, ThrowingHandlerEndsOnlyItsConnection) {
  Connection survivor(port_);
  survivor.send("GET /one HTTP/1.1\r\n\r\n");
  EXPECT_EQ(mask_dates(next_response(survivor)), echoed("GET /one "));

  testing::internal::CaptureStderr();
  for (const char* path : {"/fault", "/throw"}) {
    Connection doomed(port_);
    doomed.send("GET " + std::string(path) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(doomed.read_to_end(), "");
  }
  // Served by the same single worker after the reports were written.
  survivor.send("GET /two HTTP/1.1\r\n\r\n");
  EXPECT_EQ(mask_dates(next_response(survivor)), echoed("GET /two "));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvanta: request abandoned on thread 'orvanta-worker-1' at src/http/server_test.cc:" +
                std::to_string(kFaultPlace.line()) +
                ": handler gave up\n"
                "orvanta: request abandoned on thread 'orvanta-worker-1' in the connection task: "
                "boom\n");
}

TEST_F(Server, AcceptErrorsAreLoggedAndAcceptingResumes) {
  ASSERT_TRUE(logging::init());
  // The log goes to standard output; a pipe takes its place for the test.
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  UniqueFd log_reader(pipe_ends[0]);
  UniqueFd log_writer(pipe_ends[1]);
  UniqueFd saved_stdout(::dup(STDOUT_FILENO));
  ASSERT_TRUE(saved_stdout.valid());
  ASSERT_EQ(::dup2(log_writer.get(), STDOUT_FILENO), STDOUT_FILENO);

  // Every code path of the pause runs once before the descriptors run out: the sanitizers'
  // first check of a type needs a descriptor of its own.
  Connection warm_up(port_);
  warm_up.send("GET /timer HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(mask_dates(warm_up.read_to_end()), echoed("GET /timer ", "HTTP/1.1", "close"));

  Connection client(port_, Connection::When::kLater);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit lowered = limit;
  lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<UniqueFd> hogs;
  for (;;) {
    UniqueFd fd(::dup(STDIN_FILENO));
    if (!fd.valid()) break;
    hogs.push_back(std::move(fd));
  }
  ASSERT_EQ(errno, EMFILE);
  client.connect();  // the kernel completes it; the server cannot take it

  std::string log;
  auto whole_line = [&log] {
    std::size_t at = log.find("accept error: ");
    return at != std::string::npos && log.find('\n', at) != std::string::npos;
  };
  while (!whole_line()) {
    pollfd ready{log_reader.get(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) break;
    char buffer[512];
    ssize_t count = ::read(log_reader.get(), buffer, sizeof buffer);
    if (count <= 0) break;
    log.append(buffer, static_cast<std::size_t>(count));
  }
  hogs.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ::dup2(saved_stdout.get(), STDOUT_FILENO);

  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("orvanta::http::server"), std::string::npos) << log;
  EXPECT_NE(log.find("accept error: Too many open files (os error 24)\n"), std::string::npos)
      << log;
  // After the pause the same connection is taken and served.
  client.send("GET /late HTTP/1.1\r\n\r\n");
  EXPECT_EQ(mask_dates(next_response(client)), echoed("GET /late "));
}

// The backlog a listening socket holds, as the kernel reports it.
int held_backlog(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
  return static_cast<int>(info.tcpi_sacked);  // a listener's backlog, in this field
}

TEST(ListenBacklog, FollowsThePlatform) {
  if constexpr (kAndroidBacklog) {
    EXPECT_EQ(listen_backlog(), 128);
    return;
  }
  // The largest the system allows: a listener takes it whole, and the kernel cuts any larger
  // one back to it.
  runtime::Runtime runtime(1);
  auto listener = bind_listener(runtime, "127.0.0.1", 0);
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  const int fd = listener->native_handle();
  const int backlog = listen_backlog();
  EXPECT_EQ(held_backlog(fd), backlog);
  ASSERT_LT(backlog, INT_MAX);
  ASSERT_EQ(::listen(fd, backlog + 1), 0);
  EXPECT_EQ(held_backlog(fd), backlog);
}

}  // namespace
}  // namespace orvanta::http
