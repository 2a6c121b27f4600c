/*
 * Carries out one HTTP/1.1 exchange at a time, blocking the caller while asynchronous Asio calls
 * run underneath. exchange() reuses the open socket or connects, writes the head and body, and
 * feeds what it reads to a ResponseReader until the response is whole. Each asynchronous step sets
 * a `done` flag that run_until() waits for, against one deadline taken at the start. Bytes past a
 * response stay in `buffered` for the next exchange on that connection, and resolved endpoints are
 * kept for later connections.
 */
#include "client/connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <optional>
#include <system_error>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace orvanta::client {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Nothing is rounded: 20000 ms gives "20 s", but 1500 ms gives "1500 ms".
std::string seconds_text(std::chrono::milliseconds timeout) {
  const auto count = timeout.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

std::string head_of(const Request& request, const Url& url) {
  std::string head;
  head.reserve(128 + request.body.size());
  head.append(request.method).append(" ").append(request.target).append(" HTTP/1.1\r\n");
  head.append("host: ").append(url.authority()).append("\r\n");
  for (const auto& [name, value] : request.headers) {
    head.append(name).append(": ").append(value).append("\r\n");
  }
  // An empty POST or PUT still says "content-length: 0"; a GET without a body has no such field.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    head.append("content-length: ").append(std::to_string(request.body.size())).append("\r\n");
  }
  head.append("\r\n");
  return head;
}

}  // namespace

struct Connection::Impl {
  // Declared before the socket, which refers to it and so must be destroyed first. The 1 tells
  // Asio that one thread runs the context.
  asio::io_context io{1};
  tcp::socket socket{io};
  std::optional<tcp::resolver::results_type> endpoints;
  std::string buffered;  // bytes read past the last response

  // Runs the context until `done` or the deadline; on the deadline the socket is closed, which
  // completes what is pending with operation_aborted. Answers whether `done` came in time.
  bool run_until(const bool& done, Clock::time_point deadline) {
    io.restart();
    while (!done) {
      // One handler does not always finish the operation: a connect that tries several endpoints
      // takes several turns.
      if (io.run_one_until(deadline) == 0 && Clock::now() >= deadline) break;
    }
    if (done) return true;
    std::error_code ignored;
    socket.close(ignored);
    io.restart();
    // The pending handlers write to local variables of exchange(), so the aborted ones have to run
    // here, before those variables go out of scope.
    io.run();
    return false;
  }

  // Whether the kept connection was closed by the server meanwhile (it reads as ended now).
  bool closed_by_peer() {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    char byte;
    // 0 means an orderly end and -1 an error. A byte that is there is only peeked at, so the next
    // read still gets it.
    return ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }
};

Connection::Connection(Url url, std::chrono::milliseconds timeout)
    : url_(std::move(url)), timeout_(timeout), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() = default;

void Connection::close() {
  std::error_code ignored;
  impl_->socket.close(ignored);
  impl_->buffered.clear();
}

Result<Response, TransportError> Connection::exchange(const Request& request) {
  Impl& impl = *impl_;
  const auto deadline = Clock::now() + timeout_;
  const std::string head = head_of(request, url_);
  const bool reused = impl.socket.is_open();
  if (reused && impl.closed_by_peer()) close();

  for (int attempt = 0;; ++attempt) {
    if (!impl.socket.is_open()) {
      // run_until() closes the socket without touching `buffered`, so what an old connection left
      // behind is dropped here, before it could be taken for the start of a new response.
      impl.buffered.clear();
      std::error_code error;
      if (!impl.endpoints) {
        tcp::resolver resolver(impl.io);
        auto found = resolver.resolve(url_.host, std::to_string(url_.port), error);
        if (error) return fail(TransportError{Failure::kUnreachable, false, error.message()});
        impl.endpoints = std::move(found);
      }
      bool done = false;
      asio::async_connect(impl.socket, *impl.endpoints,
                          [&](const std::error_code& e, const tcp::endpoint&) {
                            error = e;
                            done = true;
                          });
      if (!impl.run_until(done, deadline)) {
        // No close() is needed: run_until() has closed the socket, and the next exchange connects
        // again.
        return fail(TransportError{Failure::kTimedOut, false,
                                   "no connection within " + seconds_text(timeout_)});
      }
      if (error) {
        close();
        return fail(TransportError{Failure::kUnreachable, false, error.message()});
      }
      impl.socket.set_option(tcp::no_delay(true), error);
    }

    // Send the head and the body in one gathered write, then read until the response is whole.
    std::error_code error;
    bool done = false;
    // The buffers only point into `head` and the request's body, which both outlive the write
    // because run_until() returns after its handler has run.
    std::array<asio::const_buffer, 2> pieces{asio::buffer(head), asio::buffer(request.body)};
    asio::async_write(impl.socket, pieces, [&](const std::error_code& e, std::size_t) {
      error = e;
      done = true;
    });
    const bool in_time = impl.run_until(done, deadline);
    ResponseReader reader(request.method == "HEAD");
    ResponseReader::State state = ResponseReader::State::kNeedMore;
    // Bytes left from the last read come first in the stream, so they are fed before anything new
    // is read.
    if (in_time && !error && !impl.buffered.empty()) {
      std::size_t consumed = 0;
      state = reader.feed(impl.buffered, consumed);
      impl.buffered.erase(0, consumed);
    }
    std::array<char, 65536> room;
    while (in_time && !error && state == ResponseReader::State::kNeedMore) {
      std::size_t got = 0;
      done = false;
      impl.socket.async_read_some(asio::buffer(room), [&](const std::error_code& e, std::size_t n) {
        error = e;
        got = n;
        done = true;
      });
      if (!impl.run_until(done, deadline)) {
        return fail(TransportError{Failure::kTimedOut, true,
                                   "no whole answer within " + seconds_text(timeout_)});
      }
      if (error) break;
      std::size_t consumed = 0;
      state = reader.feed(std::string_view(room.data(), got), consumed);
      // If 500 bytes arrive and the response ends after 420 of them, the last 80 are kept for the
      // next exchange.
      impl.buffered.append(room.data() + consumed, got - consumed);
    }
    if (!in_time) {
      return fail(TransportError{Failure::kTimedOut, true,
                                 "the request not taken within " + seconds_text(timeout_)});
    }
    // A failed write arrives here too, since the read loop was then skipped. At the end of the
    // stream, finish() decides whether the response is complete without more bytes.
    if (error && state == ResponseReader::State::kNeedMore) {
      if (error == asio::error::eof) state = reader.finish();
      if (state != ResponseReader::State::kComplete) {
        // The closed socket makes a further turn connect anew. `attempt` is 1 by then, so the
        // request is sent at most twice, still within the first deadline.
        close();
        // A kept connection that the server had closed before it read anything: once more on a
        // new one, when sending again is harmless.
        if (reused && attempt == 0 && !reader.started() && request.idempotent) continue;
        return fail(TransportError{Failure::kCut, true,
                                   error == asio::error::eof
                                       ? "the connection ended early"
                                       : "the connection broke: " + error.message()});
      }
    }
    if (state == ResponseReader::State::kBad) {
      // After an unreadable response there is no telling where the next one would start, so the
      // connection cannot be kept.
      close();
      return fail(TransportError{Failure::kBadResponse, true, reader.error()});
    }
    Response response = std::move(reader.response());
    if (!response.keep_alive) close();
    return response;
  }
}

std::string describe(const TransportError& error, const Url& url) {
  return error.message + " (" + url.text() + ")";
}

}  // namespace orvanta::client
