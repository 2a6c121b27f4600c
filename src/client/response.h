// An HTTP/1 response as the client reads it, and the incremental reader that frames it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::client {

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, values trimmed
  std::string body;
  bool keep_alive = false;  // the connection may carry the next request

  // The first field of this name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Reads one response from bytes fed in pieces cut anywhere. Interim (1xx) responses are skipped.
// The body is framed by Content-Length; without one it runs to the end of the connection (then
// finish() completes it); a 204, a 304 and the answer to HEAD have none. Chunked bodies are not
// read: the entries API never sends them. A head is at most 64 KiB, a body at most 1 GiB.
class ResponseReader {
 public:
  enum class State { kNeedMore, kComplete, kBad };

  explicit ResponseReader(bool to_head = false) : to_head_(to_head) {}

  // Takes bytes of the connection; `consumed` says how many belonged to this response (the rest
  // would begin the next one).
  State feed(std::string_view bytes, std::size_t& consumed);
  // The connection ended: completes a body that runs to the end, else the response is cut.
  State finish();

  // Whether any byte of a response has arrived.
  bool started() const { return started_; }
  // What is wrong, once feed() or finish() answered kBad.
  const std::string& error() const { return error_; }
  Response& response() { return response_; }

 private:
  State parse_head(std::string_view head);
  State bad(std::string message);

  bool to_head_;
  bool started_ = false;
  bool in_body_ = false;
  bool to_end_ = false;  // the body runs to the end of the connection
  std::size_t remaining_ = 0;
  std::string head_;
  Response response_;
  std::string error_;
};

}  // namespace orvanta::client
