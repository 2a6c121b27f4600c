/*
 * Runs a table of method and path pairs through the router that make_router builds and checks the
 * status, body and Allow field of each answer. The rows share one store, save pool and router,
 * while each request gets an io_context of its own that runs until the answer is there. No row
 * stores an entry, so the list stays "[]" wherever it is asked for.
 */
#include "handlers/routes.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "base/testing/case_trace.h"
#include "base/testing/temp_dir.h"
#include "runtime/blocking_pool.h"

namespace orvanta::handlers {
namespace {

// A request body that is at its end from the start: a read of 0 bytes is what ends the reading
// loop of an action. No row gets as far as reading it, since the one PUT that reaches its action
// is refused for its identifier first.
class NoBody final : public http::Body {
 public:
  bool empty() const override { return true; }
  asio::awaitable<Result<std::size_t, std::string>> read_some(std::string&, std::size_t) override {
    co_return std::size_t{0};
  }
};

// The router over an empty store, with a fallback that says it was asked.
class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = make_router(
        model::AppState::new_(dir_.file("data.json")),
        [](const http::Request&, http::RequestContext&,
           http::Body&) -> asio::awaitable<http::Response> {
          http::Response response;
          response.body = "fallback";
          co_return response;
        },
        saving_);
  }
  http::Response answer(std::string_view method, std::string_view path) {
    http::Request request;
    request.method = method;
    request.target = path;
    // Set by hand because no parser runs here, and the router matches on this field. Both fields
    // can hold the same text as no row has a query.
    request.path = path;
    http::RequestContext context;
    NoBody body;
    std::optional<http::Response> response;
    asio::io_context io;
    asio::co_spawn(io, router_(request, context, body),
                   [&response](std::exception_ptr failure, http::Response answered) {
                     // Rethrown inside the handler, the exception leaves through io.run() and so
                     // reaches the test.
                     if (failure) std::rethrow_exception(failure);
                     response = std::move(answered);
                   });
    // Returns once the coroutine has finished, a DELETE's wait for its save included. The request,
    // context and body are handed over by reference and must live until then.
    io.run();
    return std::move(response).value();
  }

  // The order counts: members are destroyed from the last to the first, so the router goes before
  // the pool it holds a reference to.
  TempDir dir_;
  runtime::BlockingPool saving_{2};
  http::Handler router_;
};

TEST_F(Router, MethodsPathsAndTheFallback) {
  // Well formed, but no entry has it; DELETE answers 204 all the same.
  const std::string id = "/api/entries/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  struct Case {
    int line;
    std::string method;
    std::string path;
    int status;
    std::string body;
    // nullopt expects no Allow field at all, which differs from an empty one.
    std::optional<std::string> allow;
  };
  // The slash rows turn on the router taking off one slash at most: "/api/entries//" becomes
  // "/api/entries/", whose last segment is empty and so does not fit ":id", and the fallback
  // answers.
  const Case cases[] = {
      {__LINE__, "GET", "/api/entries", 200, "[]", std::nullopt},
      // HEAD is GET's handler; the connection leaves the body out.
      {__LINE__, "HEAD", "/api/entries", 200, "[]", std::nullopt},
      // The method is checked before the identifier is read.
      {__LINE__, "GET", id, 405, "", "PUT,DELETE"},
      {__LINE__, "HEAD", id, 405, "", "PUT,DELETE"},
      {__LINE__, "POST", "/api/entries/not-a-uuid", 405, "", "PUT,DELETE"},
      {__LINE__, "PUT", "/api/entries/not-a-uuid", 400,
       "Invalid URL: UUID parsing failed: invalid character: expected an optional prefix of "
       "`urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1",
       std::nullopt},
      {__LINE__, "DELETE", id, 204, "", std::nullopt},
      {__LINE__, "PUT", "/api/entries", 405, "", "GET,HEAD,POST"},
      {__LINE__, "OPTIONS", "/api/entries", 405, "", "GET,HEAD,POST"},
      {__LINE__, "get", "/api/entries", 405, "", "GET,HEAD,POST"},
      // A route's path with one slash more matches nothing and stays with the API.
      {__LINE__, "GET", "/api/entries/", 404, "", std::nullopt},
      {__LINE__, "DELETE", id + "/", 404, "", std::nullopt},
      // Everything else is the fallback's, deeper paths below the API included.
      {__LINE__, "GET", "/api/entries//", 200, "fallback", std::nullopt},
      {__LINE__, "DELETE", id + "//", 200, "fallback", std::nullopt},
      {__LINE__, "DELETE", id + "/x", 200, "fallback", std::nullopt},
      {__LINE__, "GET", "/API/entries", 200, "fallback", std::nullopt},
      {__LINE__, "GET", "/api/entriesx", 200, "fallback", std::nullopt},
      {__LINE__, "GET", "/api", 200, "fallback", std::nullopt},
      {__LINE__, "GET", "/", 200, "fallback", std::nullopt},
      {__LINE__, "OPTIONS", "*", 200, "fallback", std::nullopt},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    const http::Response response = answer(c.method, c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    std::optional<std::string> allow;
    for (const auto& [name, value] : response.headers) {
      if (std::string_view(name) == "allow") allow = value;
    }
    EXPECT_EQ(allow, c.allow);
  }
}

}  // namespace
}  // namespace orvanta::handlers
