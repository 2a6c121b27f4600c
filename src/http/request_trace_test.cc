/*
 * Runs the tracing layer around a small handler and compares the log lines it writes to standard
 * output. The fixture sets up logging once, then `serve` points standard output at a temporary
 * file, runs one request to its end on a local io_context and reads the file back. Timestamps and
 * latencies are normalised, so that whole lines can be compared.
 */
#include "http/request_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "base/unique_fd.h"
#include "logging/log.h"

namespace orvanta::http {
namespace {

constinit logging::EventSite kInner{logging::Level::kDebug, "test::inner", {"value"}};

// A request body that is already at its end: reads yield zero bytes.
class NoBody final : public Body {
 public:
  bool empty() const override { return true; }
  asio::awaitable<Result<std::size_t, std::string>> read_some(std::string&, std::size_t) override {
    co_return std::size_t{0};
  }
};

// `lines` with the timestamp that starts each line cut off, once checked for its form.
std::string without_timestamps(std::string_view lines) {
  const std::regex timestamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z ");
  std::string out;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    // The newline stays with its line, and a last line without one is taken whole. At least one
    // character is removed per turn, so the loop ends.
    std::string line(lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1));
    lines.remove_prefix(line.size());
    // match_continuous ties the match to the start of the line; a timestamp further on does not
    // count.
    EXPECT_TRUE(std::regex_search(line, timestamp, std::regex_constants::match_continuous)) << line;
    // The timestamp form is 28 characters long: 10 for the date, 1 for T, 8 for the time, 7 for
    // the fraction with its point, then Z and a space.
    out += line.substr(std::min<std::size_t>(28, line.size()));
  }
  return out;
}

// The layer around a handler that logs in the request's span and answers `status`; the lines it
// wrote to standard output, with their timestamps cut off.
class RequestTrace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The console log is installed once per process, from the environment as at start-up.
    static const bool installed = [] {
      ::setenv("ORVANTA_LOG", "debug,orvanta::request_trace::started=off", 1);
      ::setenv("NO_COLOR", "1", 1);
      // Both variables must be set before this call, which reads them. The filter turns the
      // started event off, so the expected lines begin with the handler's own.
      return logging::init();
    }();
    ASSERT_TRUE(installed);
  }

  std::string serve(std::uint16_t status, std::string_view target, Response& response) {
    // The coroutine takes the handler, request, context and body by reference, so they are locals
    // here that live past `io.run()`.
    Handler app = trace_requests(
        [status](const Request&, RequestContext& context, Body&) -> asio::awaitable<Response> {
          EXPECT_NE(context.span, nullptr);
          ORVANTA_EVENT(kInner, context.span, "inside").debug("x");
          co_return Response::empty(status);
        });
    Request request;
    request.method = "GET";
    request.target = target;
    request.version = Version::kHttp10;
    RequestContext context;
    NoBody body;

    std::FILE* capture = std::tmpfile();
    // Keeps the real standard output open under another descriptor, to be put back after the run.
    UniqueFd saved(::dup(STDOUT_FILENO));
    ::dup2(::fileno(capture), STDOUT_FILENO);
    asio::io_context io;
    asio::co_spawn(io, app(request, context, body), [&](std::exception_ptr failure, Response r) {
      EXPECT_FALSE(failure);
      response = std::move(r);
    });
    // Returns once the coroutine and its completion callback are done, so `response` is set before
    // standard output is restored.
    io.run();
    ::dup2(saved.get(), STDOUT_FILENO);

    std::string lines;
    // Descriptor 1 shared the file's offset with `capture`, which the log writes left at the end.
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) lines += static_cast<char>(c);
    std::fclose(capture);
    // Latencies become "0 ms" (a slow run, say under an emulator, takes milliseconds), once
    // checked to be the same in both events that carry one.
    const std::regex latency("latency=(\\d+) ms");
    // Equal latencies collapse into one entry, so two entries mean that the events disagree.
    std::set<std::string> latencies;
    for (auto match = std::sregex_iterator(lines.begin(), lines.end(), latency);
         match != std::sregex_iterator(); ++match) {
      latencies.insert((*match)[1]);
    }
    EXPECT_LE(latencies.size(), 1u) << lines;
    return std::regex_replace(without_timestamps(lines), latency, "latency=0 ms");
  }
};

TEST_F(RequestTrace, ServerErrorsGetTheFailureEventAndTheResponseKeepsTheSpan) {
  Response response;
  const std::string lines = serve(503, "http://h/x?q", response);
  const std::string span = "request{method=GET uri=http://h/x?q version=HTTP/1.0}: ";
  EXPECT_EQ(lines, "DEBUG " + span + "test::inner: inside value=\"x\"\n" +  //
                       "DEBUG " + span +
                       "orvanta::request_trace::finished: finished processing request "
                       "latency=0 ms status=503\n" +
                       "ERROR " + span +
                       "orvanta::request_trace::failed: response failed "
                       "classification=Status code: 503 Service Unavailable latency=0 ms\n");
  const auto* kept = response.keep_alive.get<const logging::Span>();
  ASSERT_NE(kept, nullptr);
  // The prefix in a line ends in ": "; dropping the space leaves the span's own text, colon
  // included.
  EXPECT_EQ(kept->context(), span.substr(0, span.size() - 1));
}

TEST_F(RequestTrace, OtherStatusesGetNoFailureEvent) {
  // 499 and 600 lie just outside the failing range of 500 to 599.
  for (std::uint16_t status : std::initializer_list<std::uint16_t>{200, 404, 416, 499, 600}) {
    SCOPED_TRACE(status);
    Response response;
    const std::string lines = serve(status, "/", response);
    EXPECT_EQ(lines.find("ERROR"), std::string::npos) << lines;
    EXPECT_NE(lines.find("status=" + std::to_string(status) + "\n"), std::string::npos) << lines;
  }
}

}  // namespace
}  // namespace orvanta::http
