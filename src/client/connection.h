// One HTTP/1 connection to a server, kept open across exchanges, with a deadline on each. The
// calls block; Asio drives the socket underneath, so that every wait is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "client/response.h"
#include "client/url.h"

namespace orvanta::client {

struct Request {
  std::string_view method;
  std::string_view target;                                                  // "/api/entries"
  std::vector<std::pair<std::string_view, std::string_view>> headers = {};  // besides host, length
  std::string_view body = {};
  // Whether sending it twice does no more than sending it once (GET, or a change guarded by
  // If-Match): only such a request is sent again when a kept connection turns out closed.
  bool idempotent = false;
};

enum class Failure {
  kUnreachable,  // no connection could be made (refused, no route, the name not found)
  kTimedOut,     // the server did not answer within the deadline
  kCut,          // the connection ended or was reset before the whole response
  kBadResponse,  // what came back is no HTTP/1 response this client reads
};

struct TransportError {
  Failure failure;
  // Whether any byte of the request went out: the server may then have acted on it.
  bool sent = false;
  std::string message;  // "connection refused", "no answer within 20 s", ...
};

class Connection {
 public:
  // Nothing is connected before the first exchange. `timeout` bounds each exchange as a whole:
  // connecting, sending and reading the response.
  Connection(Url url, std::chrono::milliseconds timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const Url& url() const { return url_; }

  // Sends `request` (with Host and Content-Length fields) and reads its response.
  Result<Response, TransportError> exchange(const Request& request);
  // Closes the connection; the next exchange makes a new one.
  void close();

 private:
  struct Impl;
  Url url_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<Impl> impl_;
};

// "connection refused (http://127.0.0.1:13031)": a failure as one line names it.
std::string describe(const TransportError& error, const Url& url);

}  // namespace orvanta::client
