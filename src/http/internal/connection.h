// One HTTP/1 connection, served as one coroutine on the io_context its socket belongs to.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "http/message.h"

namespace orvanta::http::internal {

// Serves requests on `socket` with `app` until the peer leaves, an error ends the connection or
// a response says it is the last; then the socket is closed. Connection errors end it quietly.
// An exception from `app` propagates: the socket is closed on the way out, without a response.
asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, Handler app);

}  // namespace orvanta::http::internal
