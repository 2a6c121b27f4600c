// What the connection layer hands to the application and what it takes back: the request body
// it reads, the response body streams it may answer with, and the Handler type of the
// application and the layers around it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "http/request.h"
#include "http/response.h"

namespace orvanta::http {

// The request body, streamed from the connection. The first read of a non-empty body of an
// HTTP/1.1 request carrying "Expect: 100-continue" writes the interim "100 Continue" first.
class Body {
 public:
  virtual ~Body() = default;

  // Whether the request has no body at all (no framing, or a Content-Length of 0).
  virtual bool empty() const = 0;

  // The length the request's framing announces (its Content-Length), when it announces one.
  virtual std::optional<std::uint64_t> length() const { return std::nullopt; }

  // Appends the next bytes of the body to `out`, at most `max` of them; an empty append means the
  // body has ended. Fails with the transport's error text when the connection fails or ends
  // before the framing says the body is complete.
  virtual asio::awaitable<Result<std::size_t, std::string>> read_some(std::string& out,
                                                                      std::size_t max) = 0;
};

// A response body whose bytes are produced while they are sent (a file streamed in chunks).
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Total length when known in advance (sent as content-length), otherwise nullopt (chunked on
  // HTTP/1.1, ended by closing on HTTP/1.0).
  virtual std::optional<std::uint64_t> length() const = 0;
  // The next chunk, empty at the end. A failure ends the response early: the connection closes.
  virtual asio::awaitable<Result<std::span<const char>, std::string>> next() = 0;

  // A stream of known length whose bytes already lie in memory, in many pieces, may hand the
  // pieces over instead, to be sent by gathered writes straight from where they lie: then
  // gathers() is true and next_pieces() replaces next(). It puts up to `out.size()` next pieces
  // into `out` and returns how many, 0 at the end; the pieces stay valid while the stream lives.
  virtual bool gathers() const { return false; }
  virtual std::size_t next_pieces(std::span<std::string_view> /*out*/) { return 0; }

  // A stream of known length whose bytes lie in a memory file (base/memory_file.h), all of them
  // from its start, may name the file's descriptor instead, open while the stream lives: the
  // kernel then sends the bytes from its pages, on the worker (no call waits for a disk), and
  // neither next() nor next_pieces() is called. -1: no such file.
  virtual int memory_file() const { return -1; }
};

// The application: called once per request; every outcome is a response. `context` is made
// fresh for the request; a layer may set what it hands on to the layers inside it.
using Handler =
    std::function<asio::awaitable<Response>(const Request&, RequestContext& context, Body&)>;

// The Handler of a layer: a `Layer` whose const operator() takes a Handler's arguments. Every
// copy of the Handler calls one `layer`, which lives as long as any copy does.
template <class Layer>
Handler make_handler(Layer layer) {
  auto shared = std::make_shared<const Layer>(std::move(layer));
  return [shared](const Request& request, RequestContext& context, Body& body) {
    return (*shared)(request, context, body);
  };
}

}  // namespace orvanta::http
