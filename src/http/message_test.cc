/*
 * Checks that copies of a Handler made by make_handler call one shared layer, and that the layer
 * goes with the last copy. The layer's count, read from the status, shows the sharing; a weak
 * pointer to a member shows the lifetime.
 */
#include "http/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace orvanta::http {
namespace {

class NoBody final : public Body {
 public:
  bool empty() const override { return true; }
  asio::awaitable<Result<std::size_t, std::string>> read_some(std::string&, std::size_t) override {
    co_return std::size_t{0};
  }
};

// A layer that answers with the number of requests it has answered so far, and says through
// `alive` whether it still exists.
struct Counter {
  // Mutable because make_handler keeps the layer const and calls its const operator().
  mutable int answered = 0;
  std::shared_ptr<char> alive = std::make_shared<char>();

  asio::awaitable<Response> operator()(const Request&, RequestContext&, Body&) const {
    co_return Response::empty(static_cast<std::uint16_t>(200 + ++answered));
  }
};

std::uint16_t status_of(const Handler& handler) {
  Request request;
  RequestContext context;
  NoBody body;
  std::uint16_t status = 0;
  asio::io_context io;
  // The handler takes these locals by reference, so they must stay until io.run() has finished the
  // coroutine.
  asio::co_spawn(io, handler(request, context, body),
                 [&status](std::exception_ptr failure, Response response) {
                   if (failure) std::rethrow_exception(failure);
                   status = response.status;
                 });
  io.run();
  return status;
}

TEST(MakeHandler, CopiesShareOneLayerThatLivesAsLongAsAnyCopy) {
  std::weak_ptr<char> alive;
  std::optional<Handler> copy;
  {
    Counter counter;
    alive = counter.alive;
    // The move leaves `counter.alive` null, so the shared layer is the only owner left for `alive`
    // to watch.
    const Handler handler = make_handler(std::move(counter));
    copy = handler;
    EXPECT_EQ(status_of(handler), 201);
    EXPECT_EQ(status_of(*copy), 202);
  }
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(status_of(*copy), 203);
  copy.reset();
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace orvanta::http
