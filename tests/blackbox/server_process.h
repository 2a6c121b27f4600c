// Starting the built server in a temporary directory and talking HTTP to it over loopback.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/testing/temp_dir.h"
#include "http/testing/http_client.h"

namespace orvanta::testing {

inline constexpr std::uint16_t kPort = 3030;

// Whether the tests run under AddressSanitizer, whose allocator holds freed memory back, so that
// the server's resident memory does not go down when memory is freed.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

// The resident memory of process `pid`, in KiB; -1 when it cannot be read. Under an emulator
// (ORVANTA_EMULATOR) it is mostly the emulator's.
long resident_kib(pid_t pid);

// The server as a child process, working in `dir`, its standard output and error kept in files
// beside it. The destructor kills it.
class ServerProcess {
 public:
  struct Options {
    // Added to the parent's; each replaces the parent's variable of its name.
    std::vector<std::pair<std::string, std::string>> environment;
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
  // How many lines of standard output start with `prefix`.
  std::size_t output_lines(std::string_view prefix) const;
  // Waits (bounded) until standard output holds `count` lines starting with `prefix`.
  bool wait_for_output_lines(std::string_view prefix, std::size_t count) const;

 private:
  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The tests' HTTP client (http/testing/http_client.h) on the server's port.
using http_client::HttpResponse;
using http_client::parse_head;

// One client connection to the server that stays open across exchanges.
class Connection : public http_client::Connection {
 public:
  Connection() : http_client::Connection(kPort) {}
};

// Sends `raw` on a new connection, reads until the server closes it, and parses one response.
inline HttpResponse exchange(std::string_view raw) { return http_client::exchange(kPort, raw); }

// One request with "connection: close"; `content_type` is sent when not empty.
inline HttpResponse request(std::string_view method, std::string_view target,
                            std::string_view body = {},
                            std::string_view content_type = "application/json") {
  return http_client::request(kPort, method, target, body, content_type);
}

// Whether something accepts connections on the port.
inline bool port_open() { return http_client::port_open(kPort); }

}  // namespace orvanta::testing
