// Two real orvanta servers for the tests of orvanta-sync: each in a network namespace of its own,
// on its own 127.0.0.1:3030, reached from the test's namespace through a fault proxy on a port of
// the test's loopback (the way adb forward or ssh -L reach a phone). The proxy forwards requests
// and responses one by one and can stall, cut a connection, or drop a response after the server
// applied the request. Needs root (network and mount namespaces); the tests skip without it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "base/unique_fd.h"
#include "http/testing/http_client.h"
#include "json/value.h"

namespace orvanta::testing {

// Why these tests cannot run here (not root, no namespaces), or empty.
std::string namespaces_unavailable();

// A network namespace with its loopback up, and optionally a mount namespace with a tmpfs of
// `tmpfs_kib` on `directory`; kept by a small process that holds them until the object goes.
class Namespace {
 public:
  explicit Namespace(const std::string& directory, std::size_t tmpfs_kib = 0);
  ~Namespace();
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  int net() const { return net_.get(); }
  int mnt() const { return mnt_.get(); }  // -1 without a tmpfs
  std::string mnt_path() const { return "/proc/" + std::to_string(holder_) + "/ns/mnt"; }
  // `path` as the test reaches it: through the holder's root when the tmpfs hides it.
  std::string outside(const std::string& path) const;

 private:
  pid_t holder_ = -1;
  UniqueFd net_;
  UniqueFd mnt_;
};

// A TCP socket made in the namespace `net`, connected to its 127.0.0.1:`port`; -1 on failure.
int connect_in(int net, std::uint16_t port);

// The orvanta server, started in a namespace, working in `directory`.
class Server {
 public:
  Server(const Namespace& space, std::string directory);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void start();  // waits (bounded) until it accepts connections
  void kill();   // SIGKILL, and waits for it
  bool running() const { return pid_ > 0; }

 private:
  const Namespace& space_;
  std::string directory_;
  pid_t pid_ = -1;
};

// What the proxy does with one request (counted from 1 over the proxy's life, or since reset()).
enum class Fault {
  kForward,       // pass it on and its response back
  kCut,           // close the client's connection without passing it on
  kStall,         // pass nothing on and answer nothing, until the client gives up
  kDropResponse,  // pass it on, read the server's whole response, then close the client's
                  // connection
};

struct SeenRequest {
  std::size_t number = 0;
  std::string method;
  std::string target;
};

class FaultProxy {
 public:
  explicit FaultProxy(const Namespace& space);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The rule for every later request (kForward when unset). It runs on the proxy's thread for that
  // connection, before the request is passed on, and may act on the server meanwhile.
  void set_rule(std::function<Fault(const SeenRequest&)> rule);
  // Forgets the requests counted so far.
  void reset();
  std::vector<SeenRequest> seen() const;
  // The requests seen whose method is not GET.
  std::size_t writes() const;

 private:
  void accept_loop();
  void serve(UniqueFd client);

  const Namespace& space_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::function<Fault(const SeenRequest&)> rule_;
  std::vector<SeenRequest> seen_;
  std::vector<int> open_;  // client and upstream sockets of the connections in flight
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// One run of orvanta-sync.
struct ToolRun {
  std::optional<int> status;  // nullopt: ended by a signal (or did not end in time)
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs the built orvanta-sync with `arguments`, at most `patience` long, with `environment`
// added.
ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment = {},
                 std::chrono::seconds patience = std::chrono::seconds(60));

// Two stores, A and B, each with its namespace, server, proxy and directory, and an archive
// directory for the tool. The test talks to each store through its proxy (with no fault rule).
class TwoStores {
 public:
  // `tmpfs_kib_b`: B's directory on a small tmpfs of its own.
  explicit TwoStores(std::size_t tmpfs_kib_b = 0);

  enum Side { kA = 0, kB = 1 };

  FaultProxy& proxy(Side side) { return *proxies_[side]; }
  Server& server(Side side) { return *servers_[side]; }
  const Namespace& space(Side side) const { return *spaces_[side]; }
  std::string directory(Side side) const;  // as the test reaches it
  std::string data_file(Side side) const { return directory(side) + "/data.json"; }
  std::string read_data_file(Side side) const;
  void write_data_file(Side side, const std::string& text) const;
  const std::string& archive() const { return archive_.path(); }

  // orvanta-sync --archive DIR [extra...] URL_A URL_B; the proxies' counts are reset first, their
  // rules kept.
  ToolRun sync(std::vector<std::string> extra = {},
               const std::vector<std::pair<std::string, std::string>>& environment = {});

  // Requests of the test itself to a store, through its proxy.
  http_client::HttpResponse request(Side side, std::string_view method, std::string_view target,
                                    std::string_view body = {},
                                    std::vector<std::string> headers = {});
  // The list, parsed; the markers and every other entry.
  json::Array list(Side side);
  // POSTs `body` (an entry object); the stored entry.
  json::Value create(Side side, const std::string& body);
  // Changes the entry with `id` on `side` by `change` applied to its listed object, with If-Match.
  void edit(Side side, const std::string& id, const std::function<void(json::Object&)>& change);
  void remove(Side side, const std::string& id);

  // The synced entries (markers left out) by id, each as the compact text of its synced fields;
  // fails the test when an id is held twice.
  std::map<std::string, std::string> synced(Side side);

 private:
  TempDir root_;
  TempDir archive_;
  std::unique_ptr<Namespace> spaces_[2];
  std::unique_ptr<Server> servers_[2];
  std::unique_ptr<FaultProxy> proxies_[2];
  std::string directories_[2];
};

// The listed object's member `key` (null when absent).
const json::Value& member(const json::Value& object, std::string_view key);
std::string compact(const json::Value& value);

}  // namespace orvanta::testing
