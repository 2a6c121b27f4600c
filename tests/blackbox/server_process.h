// Starting the built server in a temporary directory and talking HTTP to it over loopback.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::testing {

inline constexpr int kPort = 3030;

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view contents) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

// The server as a child process, working in `dir`, its standard output and error kept in files
// beside it. The destructor kills it.
class ServerProcess {
 public:
  struct Options {
    std::vector<std::pair<std::string, std::string>> environment;  // added to the parent's
    bool wait_for_port = true;
    int stdout_fd = -1;  // when set, the child's standard output instead of a file
  };

  // Running the server as another user, which only root may do: that user and group (without
  // supplementary groups), and a copy of the binary that the user can reach and run.
  struct RunAs {
    uid_t user;
    gid_t group;
    std::string binary;
  };

  ServerProcess(const TempDir& dir, Options options, std::optional<RunAs> run_as = std::nullopt);
  explicit ServerProcess(const TempDir& dir) : ServerProcess(dir, Options{}) {}
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits (bounded) until the child exits on its own; its exit status, or nullopt when it was
  // killed by a signal or did not exit in time.
  std::optional<int> wait_exit();
  bool running();
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  // Waits (bounded) until standard output holds `count` lines starting with `prefix`.
  bool wait_for_output_lines(std::string_view prefix, std::size_t count) const;

 private:
  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

struct HttpResponse {
  std::string status_line;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string head;  // the raw head, up to and including the empty line
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// One client connection that stays open across exchanges.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send(std::string_view raw);
  // Sends what the server takes of `raw`; false when it closed the connection before all of it.
  bool send_until_closed(std::string_view raw);
  // Sends `raw` and the end of the stream in one segment, so that the server sees both at once.
  void send_and_shut_down(std::string_view raw);
  // Reads one response framed by its content-length (none: until the server closes); a 1xx
  // response and the answer to a HEAD request (`to_head`) have a head only. Ten seconds without
  // a byte count as the end of the connection.
  HttpResponse read_response(bool to_head = false);
  // Every byte until the server closes the connection (waiting at most 10 s for each piece).
  std::string read_to_end();
  // Whether nothing arrives and the connection stays open for `quiet`.
  bool stays_quiet_for(std::chrono::milliseconds quiet);
  // Ends the sending side; the server sees the end of the stream.
  void shut_down_sending();
  // Closes the connection with a reset instead of an orderly end.
  void reset();
  // Whether the server has closed the connection (reads the end of the stream, waiting at most
  // 10 s for it).
  bool closed_by_server();

 private:
  enum class Arrival { kData, kEnd, kQuiet };
  // Appends what arrives within `wait` to `buffered_`; kEnd when the server closed or reset.
  Arrival receive(std::chrono::milliseconds wait);

  int fd_ = -1;
  std::string buffered_;
};

// Parses the head of `raw` (up to and including the empty line) into `response`.
void parse_head(std::string_view raw, HttpResponse& response);

// Sends `raw` on a new connection, reads until the server closes it, and parses one response.
HttpResponse exchange(std::string_view raw);

// One request with "connection: close"; `content_type` is sent when not empty.
HttpResponse request(std::string_view method, std::string_view target, std::string_view body = {},
                     std::string_view content_type = "application/json");

// Whether something accepts connections on the port.
bool port_open();

}  // namespace orvanta::testing
