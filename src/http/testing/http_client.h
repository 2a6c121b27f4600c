// An HTTP/1 client for tests: raw bytes over a loopback TCP connection, and the responses read
// back by their framing. Every wait for the server is bounded (10 s for each piece), so a server
// that hangs fails the test instead of stalling it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::http_client {

struct HttpResponse {
  std::string status_line;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string head;  // the raw head, up to and including the empty line
  std::string body;

  // The first field of this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Parses the head `raw` (up to and including the empty line) into `response`.
void parse_head(std::string_view raw, HttpResponse& response);

// `text` with the value of every date field checked for the IMF-fixdate form and replaced by
// "<date>", so that whole responses can be compared byte for byte.
std::string mask_dates(const std::string& text);

// One client connection to 127.0.0.1:`port`, open across exchanges. Failures of the connection
// itself (it cannot be made, a send fails, the server stays quiet) throw std::runtime_error.
class Connection {
 public:
  enum class When { kNow, kLater };
  // Connects now, or with kLater only on connect(): the socket exists before that, as when a
  // test means to use up its descriptors first.
  explicit Connection(std::uint16_t port, When when = When::kNow);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void connect();

  void send(std::string_view raw);
  // Sends what the server takes of `raw`; false when it closed the connection before all of it.
  bool send_until_closed(std::string_view raw);
  // Sends `raw` and the end of the stream in one segment, so that the server sees both at once.
  void send_and_shut_down(std::string_view raw);
  // Ends the sending side; the server sees the end of the stream.
  void shut_down_sending();
  // Closes the connection with a reset instead of an orderly end.
  void reset();

  // Reads one response framed by its content-length (none: until the server closes); a 1xx
  // response, a 204, a 304 and the answer to a HEAD request (`to_head`) have a head only.
  HttpResponse read_response(bool to_head = false);
  // Every byte until the server closes the connection.
  std::string read_to_end();
  // The bytes received so far once there are at least `count` of them, or fewer when the server
  // closes first.
  std::string read_at_least(std::size_t count);
  // Whether nothing arrives and the connection stays open for `quiet` (0: nothing is there now).
  bool stays_quiet_for(std::chrono::milliseconds quiet);
  // Whether the server has closed the connection (reads the end of the stream).
  bool closed_by_server();

 private:
  enum class Arrival { kData, kEnd, kQuiet };
  // Appends what arrives within `wait` to `buffered_`; kEnd when the server closed or reset.
  Arrival receive(std::chrono::milliseconds wait);

  std::uint16_t port_;
  int fd_ = -1;
  std::string buffered_;
};

// Sends `raw` on a new connection, reads until the server closes it, and parses one response.
HttpResponse exchange(std::uint16_t port, std::string_view raw);

// One request to `port` with "connection: close"; `content_type` is sent when not empty.
HttpResponse request(std::uint16_t port, std::string_view method, std::string_view target,
                     std::string_view body = {},
                     std::string_view content_type = "application/json");

// Whether something accepts connections on `port`.
bool port_open(std::uint16_t port);

}  // namespace orvanta::http_client
