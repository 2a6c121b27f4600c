// What the connection layer hands to the application and what it takes back.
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
#include "base/unique_fd.h"
#include "http/request.h"
#include "logging/log.h"

namespace orvanta::runtime {
class BlockingPool;
}  // namespace orvanta::runtime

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
};

// A response body sent from an open file: `length` bytes from `offset`. The connection sends them
// straight from the file to the socket (sendfile) where the system allows it, else in chunks read
// into memory; either way in pieces of at most kFileChunkSize bytes, with every file call on
// `pool` so that a slow disk never stalls a worker. A file that ends before `length` bytes ends
// the response early and the connection closes.
struct FileBody {
  static constexpr std::size_t kFileChunkSize = 65536;

  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  runtime::BlockingPool* pool = nullptr;
  // false: always through memory, as on a system or file without sendfile.
  bool zero_copy = true;
};

// The name of a response header field. It holds a view, so it is made only from text that lives
// as long as the program: a string literal (a constant array), never a std::string, a
// string_view, a pointer or a buffer, which could be gone by the time the head is written.
class HeaderName {
 public:
  template <std::size_t N>
  constexpr HeaderName(const char (&literal)[N]) : name_(literal, N - 1) {}
  template <std::size_t N>
  HeaderName(char (&buffer)[N]) = delete;

  constexpr operator std::string_view() const { return name_; }

 private:
  std::string_view name_;
};

using HeaderFields = std::vector<std::pair<HeaderName, std::string>>;

struct Response {
  // The request's span, kept alive with the response until its body has been sent or dropped.
  // Declared first so that it ends after the body.
  logging::SpanHandle span;
  std::uint16_t status = 200;
  // Lower-case names, written in this order before the connection, framing and date fields.
  HeaderFields headers;
  std::string body;                    // used when neither `stream` nor `file` is set
  std::unique_ptr<BodyStream> stream;  // when set, the body comes from here
  std::optional<FileBody> file;        // when set, the body comes from this file

  static Response empty(std::uint16_t status) {
    Response r;
    r.status = status;
    return r;
  }
};

// The standard reason phrase of `status`, or "<none>".
std::string_view reason_phrase(std::uint16_t status);

// The application: called once per request; every outcome is a response.
using Handler = std::function<asio::awaitable<Response>(const Request&, Body&)>;

}  // namespace orvanta::http
