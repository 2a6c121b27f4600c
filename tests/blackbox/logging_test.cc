// The console log and the request tracing on the real binary: the filter from the environment,
// the lines' form, colour, and writing when standard output breaks.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real server with chosen environment variables, sends it HTTP requests and compares what
// it wrote on standard output and standard error with the exact text expected. Most tests go
// through the fixture: start() launches a server on a temporary directory, get() or request()
// provokes log lines, and log_lines() takes off the banner and timestamps and evens out latencies
// so that whole lines can be compared. The request for a symbolic link that points to itself is
// the source of the 500 answers, and so of the ERROR lines. Expected lines are plain text, so a
// test that compares them has to set NO_COLOR.
constexpr std::string_view kBanner = "Orvanta running at http://127.0.0.1:3030\n";
constexpr std::string_view kTimestamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";
// Both ERROR constants are written without a request span. Where a span is expected, the tests
// insert it at offset 6, right behind the six characters of "ERROR ".
constexpr std::string_view kReadFailed =
    "ERROR orvanta::static_files: Failed to read file error=Too many levels of symbolic links "
    "(os error 40)";
constexpr std::string_view kResponseFailed =
    "ERROR orvanta::request_trace::failed: response failed classification=Status code: 500 "
    "Internal Server Error latency=0 ms";
// The reason given for a number outside 0-5, as the value "6" in FilterValues.
constexpr std::string_view kLevelError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";

// The log lines of `out` (the banner first), each without its timestamp, which is checked for
// its form. Latencies are set to 0 ms, since a slow run may take a millisecond.
std::vector<std::string> log_lines(const std::string& out) {
  // This expectation does not end the function, so the code below must also cope with output
  // shorter than the banner.
  EXPECT_TRUE(out.starts_with(kBanner)) << out;
  const std::regex timestamp(std::string(kTimestamp) + " ");
  const std::regex latency(R"(latency=\d+ ms)");
  std::vector<std::string> lines;
  // substr throws when the start lies past the end; the min turns output that is too short into an
  // empty list of lines instead.
  std::istringstream in(out.substr(std::min(out.size(), kBanner.size())));
  for (std::string line; std::getline(in, line);) {
    // match_continuous ties the match to the start of the line, so a timestamp further along does
    // not count. A coloured line fails here, as an escape sequence comes before its timestamp.
    EXPECT_TRUE(std::regex_search(line, timestamp, std::regex_constants::match_continuous)) << line;
    // 28 is the length of the timestamp and its space: 10 for the date, 1 for the T, 8 for the
    // time, 7 for the point and microseconds, 1 for the Z and 1 for the space. A shorter line
    // becomes empty rather than throwing.
    lines.push_back(std::regex_replace(line.substr(std::min<std::size_t>(28, line.size())), latency,
                                       "latency=0 ms"));
  }
  return lines;
}

std::size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [prefix](const std::string& line) { return line.starts_with(prefix); }));
}

class ConsoleLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server inherits the test's environment: only what a test sets counts.
    ::unsetenv("ORVANTA_LOG");
    ::unsetenv("NO_COLOR");
    // The directory must exist before the files and the link are put into it. Every test gets its
    // own, since the fixture is built anew for each.
    fs::create_directories(fs::path(dir_.path()) / "static");
    dir_.write("static/index.html", "<!doctype html><title>home</title>");
    dir_.write("static/app.js", "console.log(1);");
    // Opening it fails with ELOOP, an error the service answers with 500.
    fs::create_symlink("loop", fs::path(dir_.path()) / "static" / "loop");
  }

  // Starts the server with these variables added to the environment.
  ServerProcess& start(std::vector<std::pair<std::string, std::string>> environment) {
    // The old server has to go first: assignment alone would construct the new one while the old
    // still exists, and both would want port 3030. References returned by earlier calls are
    // invalid from here on, so read a server's output before starting the next.
    server_.reset();
    server_ = std::make_unique<ServerProcess>(dir_, ServerProcess::Options{std::move(environment)});
    return *server_;
  }

  static HttpResponse get(std::string_view target, std::string_view version = "HTTP/1.1",
                          std::string_view method = "GET") {
    // The target goes into the request line untouched, so a test can send an absolute URL or a
    // query. For "/app.js" the line is "GET /app.js HTTP/1.1".
    return exchange(std::string(method) + " " + std::string(target) + " " + std::string(version) +
                    "\r\nconnection: close\r\n\r\n");
  }

  // Declared before server_, so it is destroyed after it: the server is gone before its directory
  // is.
  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ConsoleLog, DefaultFilterIsSilentButForServerErrors) {
  ServerProcess& server = start({{"NO_COLOR", "1"}});
  EXPECT_EQ(get("/app.js").status, 200);
  EXPECT_EQ(get("/api/entries").status, 200);
  EXPECT_EQ(get("/missing.js").status, 404);
  EXPECT_EQ(get("/app.js", "HTTP/1.1", "POST").status, 405);
  EXPECT_EQ(get("/api/entries", "HTTP/1.1", "PATCH").status, 405);
  // app.js holds 15 bytes, so a range from byte 1000 starts past its end and gets 416.
  EXPECT_EQ(
      exchange("GET /app.js HTTP/1.1\r\nrange: bytes=1000-\r\nconnection: close\r\n\r\n").status,
      416);
  EXPECT_EQ(request("POST", "/api/entries", "{}", "text/plain").status, 415);
  // Checked before the failing request, to show that none of the 4xx answers above wrote a line.
  EXPECT_EQ(server.out(), kBanner);

  EXPECT_EQ(get("/loop").status, 500);
  // One failure gives two lines: first the reason from the file service, then the 500 from the
  // request tracing.
  EXPECT_EQ(log_lines(server.out()),
            (std::vector<std::string>{std::string(kReadFailed), std::string(kResponseFailed)}));
  EXPECT_EQ(server.err(), "");
}

TEST_F(ConsoleLog, FilterValues) {
  struct Case {
    int line;
    std::string value;
    std::size_t errors;  // ERROR lines for a request that fails with 500 and one that succeeds
    // Two per request at debug, one when it starts and one when it finishes, so 4 for the two
    // requests.
    std::size_t debugs;
    // The whole of standard error, not a part of it; empty when the value is accepted.
    std::string err;
  };
  // Rejected values do not all end alike: "6" and "info,a=b=c" leave the log silent, even for
  // errors, while the value that is not valid Unicode leaves the two ERROR lines of the default
  // filter.
  const Case cases[] = {
      {__LINE__, "warn", 2, 0, ""},
      {__LINE__, "ERROR", 2, 0, ""},
      {__LINE__, "", 2, 0, ""},
      {__LINE__, "off", 0, 0, ""},
      {__LINE__, "0", 0, 0, ""},
      {__LINE__, "debug", 2, 4, ""},
      {__LINE__, "6", 0, 0, "Ignoring `ORVANTA_LOG=\"6\"`: " + std::string(kLevelError) + "\n"},
      {__LINE__, "info,a=b=c", 0, 0,
       "Ignoring `ORVANTA_LOG=\"info,a=b=c\"`: invalid filter directive: too many '=' in filter "
       "directive, expected 0 or 1\n"},
      {__LINE__, "debug\xff", 2, 0,
       "Ignoring `ORVANTA_LOG`: environment variable was not valid unicode: \"debug\\xFF\"\n"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.value);
    // The filter comes from the process's environment, so each case needs a server of its own.
    ServerProcess& server = start({{"ORVANTA_LOG", c.value}, {"NO_COLOR", "1"}});
    EXPECT_EQ(get("/loop").status, 500);
    EXPECT_EQ(get("/api/entries").status, 200);
    const std::vector<std::string> lines = log_lines(server.out());
    EXPECT_EQ(count_starting(lines, "ERROR "), c.errors) << server.out();
    EXPECT_EQ(count_starting(lines, "DEBUG "), c.debugs) << server.out();
    // The sum rules out lines of other levels, which the two counts above would miss.
    EXPECT_EQ(lines.size(), c.errors + c.debugs) << server.out();
    EXPECT_EQ(server.err(), c.err);
  }
}

TEST_F(ConsoleLog, DebugLinesCarryTheRequestSpan) {
  ServerProcess& server = start({{"ORVANTA_LOG", "debug"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(get("/api/entries").status, 200);
  EXPECT_EQ(get("/app.js", "HTTP/1.0").status, 200);
  // A target in absolute form, with a query: the file is found by its path alone, while the span
  // shows the target as it was sent.
  EXPECT_EQ(get("http://127.0.0.1:3030/index.html?v=2").status, 200);
  EXPECT_EQ(get("/api/entries", "HTTP/1.1", "PATCH").status, 405);
  EXPECT_EQ(get("/loop").status, 500);
  // The two DEBUG lines of one request, in order: [0] when it starts, [1] when it finishes with
  // this status.
  auto pair = [](std::string_view span, int status) {
    const std::string context = "DEBUG request{" + std::string(span) + "}: ";
    return std::vector<std::string>{
        context + "orvanta::request_trace::started: started processing request",
        context +
            "orvanta::request_trace::finished: finished processing request latency=0 ms "
            "status=" +
            std::to_string(status)};
  };
  std::vector<std::string> expected;
  // The first element names its type because the bare braces after it give the compiler nothing to
  // deduce one from.
  for (auto [span, status] : {std::pair<std::string_view, int>{"method=GET uri=/api/entries "
                                                               "version=HTTP/1.1",
                                                               200},
                              {"method=GET uri=/app.js version=HTTP/1.0", 200},
                              {"method=GET uri=http://127.0.0.1:3030/index.html?v=2 "
                               "version=HTTP/1.1",
                               200},
                              {"method=PATCH uri=/api/entries version=HTTP/1.1", 405}}) {
    for (std::string& line : pair(span, status)) expected.push_back(std::move(line));
  }
  const std::string loop_span = "request{method=GET uri=/loop version=HTTP/1.1}: ";
  // The failing request cannot use the loop above, since the read error falls between its two
  // DEBUG lines and the failed response follows them.
  expected.push_back(pair("method=GET uri=/loop version=HTTP/1.1", 500)[0]);
  expected.push_back(std::string(kReadFailed).insert(6, loop_span));
  expected.push_back(pair("method=GET uri=/loop version=HTTP/1.1", 500)[1]);
  expected.push_back(std::string(kResponseFailed).insert(6, loop_span));
  EXPECT_EQ(log_lines(server.out()), expected);
}

// At the most verbose level, for the whole program or its prefix, a request writes the tracing
// layer's lines and the service's error, and nothing else: also a GET whose file calls went on
// to the pool (the first of a name that no lookup met yet, which the kernel's caches cannot
// answer).
TEST_F(ConsoleLog, TraceLevelAddsNothingForFileCallsOnThePool) {
  for (const std::string filter : {"trace", "orvanta"}) {
    SCOPED_TRACE(filter);
    const std::string missing = "/missing-" + filter + ".js";
    const std::string loop = "/loop-" + filter;
    // substr(1) drops the leading slash: "/loop-trace" gives the link "loop-trace", pointing to
    // itself. With the slash kept, the path would be absolute and joining it would discard the
    // directory before it.
    fs::create_symlink(loop.substr(1), fs::path(dir_.path()) / "static" / loop.substr(1));
    ServerProcess& server = start({{"ORVANTA_LOG", filter}, {"NO_COLOR", "1"}});
    EXPECT_EQ(get(missing).status, 404);
    EXPECT_EQ(get(loop).status, 500);
    auto context = [](const std::string& uri, std::string_view level) {
      return std::string(level) + " request{method=GET uri=" + uri + " version=HTTP/1.1}: ";
    };
    auto started = [&](const std::string& uri) {
      return context(uri, "DEBUG") + "orvanta::request_trace::started: started processing request";
    };
    auto finished = [&](const std::string& uri, int status) {
      return context(uri, "DEBUG") +
             "orvanta::request_trace::finished: finished processing request latency=0 ms "
             "status=" +
             std::to_string(status);
    };
    const std::string error_span = "request{method=GET uri=" + loop + " version=HTTP/1.1}: ";
    // Six lines in all: two for the missing file, whose 404 is no error, and four for the loop.
    EXPECT_EQ(log_lines(server.out()),
              (std::vector<std::string>{started(missing), finished(missing, 404), started(loop),
                                        std::string(kReadFailed).insert(6, error_span),
                                        finished(loop, 500),
                                        std::string(kResponseFailed).insert(6, error_span)}));
  }
}

TEST_F(ConsoleLog, TargetDirectives) {
  // A bare word is a target prefix at TRACE: the tracing layer's four sources, nothing else.
  ServerProcess& server = start({{"ORVANTA_LOG", "orvanta::request_trace"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(request("POST", "/api/entries", "{}", "text/plain").status, 415);
  EXPECT_EQ(get("/loop").status, 500);
  const std::string span = "request{method=GET uri=/loop version=HTTP/1.1}: ";
  std::vector<std::string> lines = log_lines(server.out());
  // Two lines for the POST and three for the loop: started, finished and failed. The read error is
  // absent because its target, orvanta::static_files, is outside the prefix. This must be an
  // ASSERT, as lines[4] is read below.
  ASSERT_EQ(lines.size(), 5u) << server.out();
  EXPECT_EQ(count_starting(lines, "DEBUG request{method=POST uri=/api/entries "), 2u);
  EXPECT_EQ(lines[4], std::string(kResponseFailed).insert(6, span));

  // The span fails this filter, so it is not created and the events have no context.
  ServerProcess& other =
      start({{"ORVANTA_LOG", "orvanta::request_trace::finished=debug,orvanta::static_files=error"},
             {"NO_COLOR", "1"}});
  EXPECT_EQ(get("/loop").status, 500);
  EXPECT_EQ(log_lines(other.out()),
            (std::vector<std::string>{std::string(kReadFailed),
                                      "DEBUG orvanta::request_trace::finished: finished "
                                      "processing request latency=0 ms status=500"}));
}

TEST_F(ConsoleLog, RejectionsAtTrace) {
  // The warn part keeps out the DEBUG lines of the tracing layer, so only the rejections are left
  // to compare.
  ServerProcess& server =
      start({{"ORVANTA_LOG", "warn,orvanta::handlers=trace"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(request("POST", "/api/entries", "{}", "text/plain").status, 415);
  // Column 46 in the expected message is the closing quote of "x", the value of tags: a string
  // where a list is wanted.
  EXPECT_EQ(request("POST", "/api/entries",
                    R"({"template_type":"task","title":"t","tags":"x","details":null})")
                .status,
            422);
  // %FF decodes to a single byte that can never occur in UTF-8.
  EXPECT_EQ(request("DELETE", "/api/entries/%FF").status, 400);
  EXPECT_EQ(
      log_lines(server.out()),
      (std::vector<std::string>{
          "TRACE orvanta::handlers::rejection: rejecting request status=415 body=\"Expected "
          "request with `Content-Type: application/json`\" "
          "rejection_type=\"missing_json_content_type\"",
          "TRACE orvanta::handlers::rejection: rejecting request status=422 body=\"Failed to "
          "deserialize the JSON body into the target type: tags: invalid type: string \\\"x\\\", "
          "expected a sequence at line 1 column 46\" rejection_type=\"json_data\"",
          "TRACE orvanta::handlers::rejection: rejecting request status=400 body=\"Invalid URL: "
          "Invalid UTF-8 in `id`\" rejection_type=\"path_not_utf8\""}));
}

TEST_F(ConsoleLog, ColourUnlessNoColorIsSetAndNotEmpty) {
  // ESC [ n m, with the "[" escaped for the regular expression.
  auto sgr = [](std::string_view n) { return "\x1b\\[" + std::string(n) + "m"; };
  // In these codes 2 is dim, 31 red, 3 italic, and 0 resets. The timestamp, target, colon and
  // equals sign are dim, the level is red and the field's name italic.
  const std::regex coloured(sgr("2") + std::string(kTimestamp) + sgr("0") + " " + sgr("31") +
                            "ERROR" + sgr("0") + " " + sgr("2") + "orvanta::static_files" +
                            sgr("0") + sgr("2") + ":" + sgr("0") + " Failed to read file " +
                            sgr("3") + "error" + sgr("0") + sgr("2") + "=" + sgr("0") +
                            R"(Too many levels of symbolic links \(os error 40\))");
  // The list needs its type spelled out, as nullptr and the string literals would not deduce to
  // one. nullptr stands for a variable that is not set at all.
  for (const char* no_color : std::initializer_list<const char*>{"1", "", nullptr}) {
    SCOPED_TRACE(no_color == nullptr ? "unset" : no_color);
    std::vector<std::pair<std::string, std::string>> environment;
    if (no_color != nullptr) environment.emplace_back("NO_COLOR", no_color);
    ServerProcess& server = start(environment);
    EXPECT_EQ(get("/loop").status, 500);
    const std::string out = server.out();
    if (no_color != nullptr && *no_color != '\0') {
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
      // The default filter applies, so the failure gives its usual two lines.
      EXPECT_EQ(log_lines(out).size(), 2u);
    } else {
      std::istringstream lines(out);
      std::string line;
      std::getline(lines, line);  // the banner, never coloured
      std::getline(lines, line);
      // regex_match has to cover the whole line, so an extra or missing escape sequence anywhere
      // fails the test.
      EXPECT_TRUE(std::regex_match(line, coloured)) << line;
    }
  }
}

TEST_F(ConsoleLog, ConcurrentRequestsNeverInterleaveWithinALine) {
  ServerProcess& server = start({{"ORVANTA_LOG", "debug"}, {"NO_COLOR", "1"}});
  constexpr int kClients = 8;
  constexpr int kRequests = 200;
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    // client is captured by value: the loop changes it while the threads run.
    clients.emplace_back([client] {
      // One connection serves all 200 requests of a client, so the requests do not ask for it to
      // be closed.
      Connection connection;
      for (int i = 0; i < kRequests; ++i) {
        connection.send("GET /api/entries?c=" + std::to_string(client) + "&i=" + std::to_string(i) +
                        " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(connection.read_response().status, 200);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // A single digit is enough for c, which runs from 0 to 7. The latency is always 0 here because
  // log_lines() has replaced it.
  const std::regex line(
      R"(DEBUG request\{method=GET uri=/api/entries\?c=\d&i=\d+ version=HTTP/1\.1\}: )"
      R"(orvanta::request_trace::(started: started processing request|)"
      R"(finished: finished processing request latency=0 ms status=200))");
  const std::vector<std::string> lines = log_lines(server.out());
  // Two lines for each of 8 * 200 requests, 3200 in all: none lost and none split in two.
  EXPECT_EQ(lines.size(), 2u * kClients * kRequests);
  // Counted and checked once, so that a fault does not print thousands of failures.
  std::size_t broken = 0;
  for (const std::string& text : lines) broken += std::regex_match(text, line) ? 0u : 1u;
  EXPECT_EQ(broken, 0u);
}

TEST_F(ConsoleLog, ClosedStandardOutputIsReportedAndServingGoesOn) {
  int pipe_fds[2];
  // Close-on-exec, so that the server holds only the write end, as its standard output.
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  // Built directly, since start() has no way to pass a descriptor for standard output.
  server_ = std::make_unique<ServerProcess>(
      dir_,
      ServerProcess::Options{.environment = {{"ORVANTA_LOG", "debug"}}, .stdout_fd = pipe_fds[1]});
  ::close(pipe_fds[1]);
  char banner[64];
  // Waits for the banner, 41 bytes, so the pipe breaks only after startup. With the test's own
  // write end closed, a server that dies early gives end of file here instead of a read that never
  // returns.
  EXPECT_EQ(::read(pipe_fds[0], banner, sizeof banner), static_cast<ssize_t>(kBanner.size()));
  ::close(pipe_fds[0]);  // the reader goes away

  EXPECT_EQ(get("/api/entries").status, 200);
  EXPECT_EQ(get("/app.js").status, 200);
  const std::string failure =
      "[orvanta::logging] Unable to write an event to the Writer for this Subscriber! Error: "
      "Broken pipe (os error 32)\n\n";
  // Two requests with two DEBUG lines each make four failed writes, and each is reported
  // separately.
  EXPECT_EQ(server_->err(), failure + failure + failure + failure);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends a process; the server
  // must outlive it.
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace orvanta::testing
