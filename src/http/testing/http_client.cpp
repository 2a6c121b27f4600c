/*
 * Talks to a server over a loopback socket and takes its answers apart. Connection gathers
 * incoming bytes in one buffer: receive() alone reads the socket, and the reading methods wait
 * through it and then take what they need, so bytes past one response stay for the next
 * read_response(). The free functions build on that: request() composes the text, and exchange()
 * sends it on a fresh connection, reads to the end of the stream and splits head from body. A
 * Connection made with kLater needs connect() before it can send.
 */
#include "http/testing/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "base/ascii.h"

namespace orvanta::http_client {
namespace {

using namespace std::chrono_literals;

// Bounds one wait, not a whole read: each piece that arrives starts a new 10 s. The message thrown
// in read_at_least() repeats the number and must change with it.
constexpr auto kPatience = 10s;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int new_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  return fd;
}

bool connect_to(int fd, std::uint16_t port) {
  const sockaddr_in address = loopback(port);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

void parse_head(std::string_view raw, HttpResponse& response) {
  response.head = std::string(raw);
  std::istringstream lines(response.head);
  std::getline(lines, response.status_line);
  if (!response.status_line.empty() && response.status_line.back() == '\r') {
    response.status_line.pop_back();
  }
  // In "HTTP/1.1 200 OK" the code starts at index 9 and takes 3 characters, so 12 are needed; a
  // shorter line leaves `status` at 0.
  if (response.status_line.size() >= 12) {
    response.status = std::stoi(response.status_line.substr(9, 3));
  }
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    // The empty line that ends the head has no colon and is skipped here.
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    response.headers.emplace_back(line.substr(0, colon), value);
  }
}

std::string mask_dates(const std::string& text) {
  // The line breaks on both sides tie the match to a whole field. A date in another form is left
  // as it is, so a comparison with "<date>" then fails.
  static const std::regex date(
      "\r\ndate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "GMT\r\n");
  return std::regex_replace(text, date, "\r\ndate: <date>\r\n");
}

Connection::Connection(std::uint16_t port, When when) : port_(port), fd_(new_socket()) {
  if (when == When::kNow) connect();
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

void Connection::connect() {
  if (!connect_to(fd_, port_)) throw std::runtime_error("cannot connect to the server");
}

void Connection::send(std::string_view raw) {
  if (!send_until_closed(raw)) throw std::runtime_error("send failed");
}

bool Connection::send_until_closed(std::string_view raw) {
  while (!raw.empty()) {
    // One call may take only part of `raw`, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; otherwise SIGPIPE would by default end the process.
    const ssize_t sent = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    raw.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Connection::send_and_shut_down(std::string_view raw) {
  // Corked, the data waits in the socket until the shutdown adds the end of stream to it.
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  send(raw);
  shut_down_sending();
}

void Connection::shut_down_sending() { ::shutdown(fd_, SHUT_WR); }

void Connection::reset() {
  // Lingering on with a time of 0 makes close() drop unsent data and send a reset.
  linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  // Keeps the destructor from closing the same number again, which may by then belong to another
  // descriptor.
  fd_ = -1;
}

Connection::Arrival Connection::receive(std::chrono::milliseconds wait) {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) != 1) return Arrival::kQuiet;
  char buffer[65536];
  // The socket itself is blocking; MSG_DONTWAIT keeps a false readiness report from poll() from
  // stalling the read beyond `wait`.
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got > 0) {
    buffered_.append(buffer, static_cast<std::size_t>(got));
    return Arrival::kData;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return Arrival::kQuiet;
  }
  return Arrival::kEnd;
}

std::string Connection::read_at_least(std::size_t count) {
  // Returns the whole buffer, not just `count` bytes: with 8 buffered and a count of 5, all 8 are
  // handed over. A count of npos is never reached, so read_to_end() stops only at the end of the
  // stream or by throwing.
  while (buffered_.size() < count) {
    switch (receive(kPatience)) {
      case Arrival::kData:
        break;
      case Arrival::kEnd:
        return std::exchange(buffered_, std::string());
      case Arrival::kQuiet:
        throw std::runtime_error("the server neither sent nor closed for 10 s");
    }
  }
  return std::exchange(buffered_, std::string());
}

std::string Connection::read_to_end() { return read_at_least(std::string::npos); }

bool Connection::stays_quiet_for(std::chrono::milliseconds quiet) {
  // Bytes already buffered count as noise, without a wait. Any that arrive during the wait stay
  // buffered for the next read.
  return buffered_.empty() && receive(quiet) == Arrival::kQuiet;
}

bool Connection::closed_by_server() {
  return buffered_.empty() && receive(kPatience) == Arrival::kEnd;
}

HttpResponse Connection::read_response(bool to_head) {
  auto fill = [&]() { return receive(kPatience) == Arrival::kData; };
  HttpResponse response;
  std::size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) throw std::runtime_error("connection ended before a response head");
  }
  // The view points into `buffered_`, so the head must be parsed before it is erased.
  parse_head(std::string_view(buffered_).substr(0, end + 4), response);
  buffered_.erase(0, end + 4);
  if (to_head || response.status < 200) {
    // No body.
  } else if (auto length = response.header("content-length")) {
    const std::size_t size = std::stoul(*length);
    while (buffered_.size() < size) {
      if (!fill()) throw std::runtime_error("connection ended inside a response body");
    }
    response.body = buffered_.substr(0, size);
    buffered_.erase(0, size);
  } else if (response.status != 204 && response.status != 304) {
    while (fill()) {
    }
    // A moved-from string has an unspecified value, so it is cleared before the next read relies
    // on it.
    response.body = std::move(buffered_);
    buffered_.clear();
  }
  return response;
}

HttpResponse exchange(std::uint16_t port, std::string_view raw) {
  Connection connection(port);
  connection.send_until_closed(raw);  // the server may answer and close before reading it all
  const std::string received = connection.read_to_end();
  HttpResponse response;
  const auto end = received.find("\r\n\r\n");
  if (end == std::string::npos) {
    response.body = received;
    return response;
  }
  parse_head(std::string_view(received).substr(0, end + 4), response);
  response.body = received.substr(end + 4);
  return response;
}

HttpResponse request(std::uint16_t port, std::string_view method, std::string_view target,
                     std::string_view body, std::string_view content_type) {
  // An empty POST or PUT still states "content-length: 0"; an empty GET sends neither body field.
  const bool with_body = !body.empty() || method == "POST" || method == "PUT";
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nconnection: close\r\n";
  if (!content_type.empty() && with_body)
    raw += "content-type: " + std::string(content_type) + "\r\n";
  if (with_body) raw += "content-length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n";
  raw += body;
  // Qualified because the std::string argument also brings in std::exchange, which would match
  // these arguments better.
  return http_client::exchange(port, raw);
}

bool port_open(std::uint16_t port) {
  const int fd = new_socket();
  const bool open = connect_to(fd, port);
  ::close(fd);
  return open;
}

}  // namespace orvanta::http_client
