/*
 * Sets up two live servers for sync tests, each in a network namespace of its own, with a
 * fault-injecting HTTP proxy in front of each. A TwoStores builds each side in order: directory,
 * Namespace, Server, FaultProxy. The proxies listen in the test's own network namespace and reach
 * their server by making a socket inside the server's, which is why both servers can use port
 * 3030. The tool under test and the helper requests both go through the proxies, so both are
 * recorded and both are subject to the current fault rule. The proxy's records, rule and open
 * descriptors are shared between its threads under one mutex.
 */
#include "sync/two_stores.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

extern char** environ;

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;

// Gives an empty string when the file cannot be opened, so callers can't tell a missing file from
// an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Brings the loopback interface of the calling process's network namespace up.
bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  // The flags read above are kept and IFF_UP is added, since SIOCSIFFLAGS sets the whole flag
  // word.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Reads one HTTP/1 message from `fd` into `out` (head and body by content-length; none for the
// answer to a request without one, a 204 or a 304). False when the connection ends first.
bool read_message(int fd, std::string& buffered, std::string& out, bool response) {
  // Offset of the blank line that ends the head. For "GET / HTTP/1.1\r\nhost: x\r\n\r\n" it is 23,
  // so the message without a body is 23 + 4 = 27 bytes long.
  std::size_t end;
  char chunk[65536];
  const auto fill = [&]() {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffered.append(chunk, static_cast<std::size_t>(got));
    return true;
  };
  while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  // Two bytes past `end` keep the last header's line break, so a header can be matched with a
  // break on both sides. Lower case makes the search ignore the sender's spelling; `out` still
  // gets the original bytes.
  std::string head = buffered.substr(0, end + 2);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t length = 0;
  if (const std::size_t field = head.find("\r\ncontent-length:"); field != std::string::npos) {
    // 17 is the length of "\r\ncontent-length:"; stoul skips the space after it and stops at the
    // line break.
    length = std::stoul(head.substr(field + 17));
  }
  // These answers have no body even when they carry a content-length, so waiting for one would
  // block on a kept-open connection.
  if (response && (head.starts_with("http/1.1 204") || head.starts_with("http/1.1 304"))) {
    length = 0;
  }
  while (buffered.size() < end + 4 + length) {
    if (!fill()) return false;
  }
  // Bytes beyond this message stay in `buffered` for the next call, so a caller must pass the same
  // buffer for the whole life of a connection.
  out = buffered.substr(0, end + 4 + length);
  buffered.erase(0, end + 4 + length);
  return true;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process. A short send is continued: if 60 of 100 bytes are taken, the
    // next round sends the other 40.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// Gives the reason for which the namespaces can't be made, or an empty string when they can.
std::string namespaces_unavailable() {
  if (::geteuid() != 0) return "needs root for network namespaces";
  // Tried once per process and remembered. The attempt runs in a forked child because unshare
  // would otherwise move the test itself into the new namespaces.
  static const std::string reason = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 && loopback_up() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? std::string()
               : std::string("cannot make network and mount namespaces here");
  }();
  return reason;
}

// Forks a holder process that makes the namespaces, reports one byte through a pipe and then
// sleeps, keeping them alive. With `tmpfs_kib` at 0 there is no mount namespace and `directory`
// stays an ordinary one; otherwise a tmpfs of that size covers it, for instance
// "size=64k,mode=0755" for 64.
Namespace::Namespace(const std::string& directory, std::size_t tmpfs_kib) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  holder_ = ::fork();
  if (holder_ < 0) throw std::runtime_error("fork failed");
  if (holder_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int flags = CLONE_NEWNET | (tmpfs_kib > 0 ? CLONE_NEWNS : 0);
    char ok = 1;
    if (::unshare(flags) != 0 || !loopback_up()) ok = 0;
    if (ok && tmpfs_kib > 0) {
      const std::string options = "size=" + std::to_string(tmpfs_kib) + "k,mode=0755";
      // Making every mount private first keeps the tmpfs from propagating back to the mount
      // namespace the test runs in.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("orvanta-sync-test", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        ok = 0;
      }
    }
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // The parent's copy of the write end is closed by now, so a holder that dies early gives end of
  // file here rather than a read that blocks for good.
  const bool told = ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  if (!told || ok != 1) throw std::runtime_error("cannot make the namespaces");
  // Opened only after the holder has reported: before its unshare these links would still lead to
  // the test's own namespaces.
  const std::string proc = "/proc/" + std::to_string(holder_) + "/ns/";
  net_.reset(::open((proc + "net").c_str(), O_RDONLY | O_CLOEXEC));
  if (tmpfs_kib > 0) mnt_.reset(::open((proc + "mnt").c_str(), O_RDONLY | O_CLOEXEC));
}

Namespace::~Namespace() {
  ::kill(holder_, SIGKILL);
  ::waitpid(holder_, nullptr, 0);
}

// Path by which a process outside the mount namespace reaches a file within it. With holder 4321,
// "/tmp/b" becomes "/proc/4321/root/tmp/b"; without a mount namespace the path is unchanged. It
// works only while the holder lives.
std::string Namespace::outside(const std::string& path) const {
  return mnt_.valid() ? "/proc/" + std::to_string(holder_) + "/root" + path : path;
}

// Returns a connected socket that the caller must close, or -1 on failure.
int connect_in(int net, std::uint16_t port) {
  // The network namespace is a property of the thread: this one enters it just to make the
  // socket, which stays in it, and goes back.
  const UniqueFd own(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  if (!own.valid() || ::setns(net, CLONE_NEWNET) != 0) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A thread left in the wrong namespace would quietly send its later connections to the wrong
  // place, so the process stops instead.
  if (::setns(own.get(), CLONE_NEWNET) != 0) std::abort();
  if (fd < 0) return -1;
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

Server::Server(const Namespace& space, std::string directory)
    : space_(space), directory_(std::move(directory)) {
  start();
}

Server::~Server() { kill(); }

// Forks and executes the server in its namespaces, then returns once its port accepts a
// connection. Throws if the server exits first or 30 seconds pass.
void Server::start() {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::setns(space_.net(), CLONE_NEWNET) != 0) ::_exit(126);
    // A process with more than one thread (a test run under qemu-user keeps one of its own)
    // cannot enter a mount namespace: nsenter, started afresh, enters it for the server.
    const bool through_nsenter = space_.mnt() >= 0 && ::setns(space_.mnt(), CLONE_NEWNS) != 0;
    if (!through_nsenter && ::chdir(directory_.c_str()) != 0) ::_exit(127);
    // The outside path leads to the right directory whether or not this process has managed to
    // enter the mount namespace. Appending keeps the output of an earlier start. On a side with a
    // tmpfs the log takes up part of its limited space.
    const int out = ::open((space_.outside(directory_) + "/server.log").c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    std::vector<std::string> words;
    if (through_nsenter) {
      // nsenter replaces itself with the server, so `pid_` stays the server's own. --wdns sets the
      // working directory inside the mount namespace, in place of the chdir skipped above.
      words = {"/usr/bin/nsenter", "--mount=" + space_.mnt_path(), "--wdns=" + directory_, "--"};
    }
    // The size of a string literal counts its ending null, so an empty emulator setting has size 1
    // and adds no word.
    if constexpr (sizeof ORVANTA_EMULATOR > 1) words.emplace_back(ORVANTA_EMULATOR);
    words.emplace_back(ORVANTA_BINARY);
    // These pointers lead into the strings of `words`, which must not change from here on.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = connect_in(space_.net(), 3030);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its pid may be reused; clearing it keeps kill() from
      // signalling a stranger.
      pid_ = -1;
      throw std::runtime_error("the server exited during start-up");
    }
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("the server did not open its port in time");
}

// SIGKILL gives the server no chance to finish or flush anything, as in a crash. Waiting for it
// means the process is gone on return. A second call does nothing.
void Server::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

FaultProxy::FaultProxy(const Namespace& space) : space_(space) {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_.get(), 64) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the proxy cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener is ready for the thread to use.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: the flag is set before the shutdown that wakes accept, and the acceptor is
// joined before `threads_` is walked, so no thread is added meanwhile. Connections are shut down
// rather than closed because their serving threads still own the descriptors. The joins run
// without the mutex, which those threads need to finish.
FaultProxy::~FaultProxy() {
  stopping_ = true;
  ::shutdown(listener_.get(), SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard hold(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
}

// Applies to requests looked up after the change; one that has already copied the old rule is
// still judged by it.
void FaultProxy::set_rule(std::function<Fault(const SeenRequest&)> rule) {
  std::lock_guard hold(mutex_);
  rule_ = std::move(rule);
}

// Clears the record, so request numbers start again at 1; the rule stays in force.
void FaultProxy::reset() {
  std::lock_guard hold(mutex_);
  seen_.clear();
}

std::vector<SeenRequest> FaultProxy::seen() const {
  std::lock_guard hold(mutex_);
  return seen_;
}

// Counts requests with a method other than GET, including those that a fault kept from the server,
// as they are recorded before the rule is asked. GET, PUT, DELETE gives 2.
std::size_t FaultProxy::writes() const {
  std::lock_guard hold(mutex_);
  std::size_t count = 0;
  for (const auto& request : seen_) count += request.method != "GET";
  return count;
}

void FaultProxy::accept_loop() {
  for (;;) {
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Tested after accept4 returns, since the destructor's shutdown is what makes a blocked call
    // return.
    if (stopping_) return;
    if (!client.valid()) continue;
    std::lock_guard hold(mutex_);
    // The descriptor's ownership passes to the new thread, which closes it when serve() ends.
    threads_.emplace_back([this, fd = client.release()] { serve(UniqueFd(fd)); });
  }
}

// Handles one client connection, request by request, until a fault, a failure or a "connection:
// close" ends it. Leaving the loop closes both sockets, which is how the client sees a cut.
void FaultProxy::serve(UniqueFd client) {
  UniqueFd upstream;
  std::string from_client;
  std::string from_server;
  const auto forget = [this](int fd) {
    std::lock_guard hold(mutex_);
    std::erase(open_, fd);
  };
  {
    std::lock_guard hold(mutex_);
    open_.push_back(client.get());
  }
  for (;;) {
    std::string request;
    if (!read_message(client.get(), from_client, request, false)) break;
    SeenRequest seen;
    seen.method = request.substr(0, request.find(' '));
    const std::size_t target = seen.method.size() + 1;
    seen.target = request.substr(target, request.find(' ', target) - target);
    // The rule is copied under the lock but called without it, so a rule may itself call seen(),
    // writes() or set_rule().
    std::function<Fault(const SeenRequest&)> rule;
    {
      std::lock_guard hold(mutex_);
      seen_.push_back(seen);
      seen.number = seen_.size();
      rule = rule_;
    }
    const Fault fault = rule ? rule(seen) : Fault::kForward;
    if (fault == Fault::kCut) break;
    if (fault == Fault::kStall) {
      // Until the client gives up (or the proxy goes).
      pollfd wait{client.get(), POLLIN, 0};
      // poll gives 0 after each 100 ms without news, which lets `stopping_` be looked at again; a
      // nonzero result means that the client sent something or hung up.
      while (!stopping_ && ::poll(&wait, 1, 100) == 0) {
      }
      break;
    }
    // Connected on the first request that gets this far and then reused for the client's later
    // ones. A connection whose first request is cut or stalled never reaches the server.
    if (!upstream.valid()) {
      upstream.reset(connect_in(space_.net(), 3030));
      if (!upstream.valid()) break;
      std::lock_guard hold(mutex_);
      open_.push_back(upstream.get());
    }
    std::string response;
    if (!send_all(upstream.get(), request) ||
        !read_message(upstream.get(), from_server, response, true)) {
      break;
    }
    // The whole response has been read by now, so the server has handled the request while the
    // client gets no answer.
    if (fault == Fault::kDropResponse) break;
    if (!send_all(client.get(), response)) break;
    std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head.find("\r\nconnection: close\r\n") != std::string::npos) break;
  }
  // Taken off the list while the descriptors are still open. Once closed, their numbers could be
  // reused and the destructor would shut down an unrelated connection.
  forget(client.get());
  if (upstream.valid()) forget(upstream.get());
}

// Runs the sync tool to its end and collects its exit status or signal and its output. One that
// outlasts `patience` is killed and marked as a test failure, but its result is still returned.
ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 std::chrono::seconds patience) {
  const TempDir outputs;
  std::vector<std::string> argv_storage;
  if constexpr (sizeof ORVANTA_EMULATOR > 1) argv_storage.emplace_back(ORVANTA_EMULATOR);
  argv_storage.emplace_back(ORVANTA_SYNC_BINARY);
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  // Argument and environment arrays are built before the fork: proxy threads may be running, and a
  // child forked from a threaded process could block on a heap lock held by one of them. They
  // point into the storage vectors, which must not change afterwards.
  std::vector<char*> argv;
  for (auto& argument : argv_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_storage;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment_storage.emplace_back(*variable);
  }
  for (const auto& [name, value] : environment) environment_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& variable : environment_storage) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Files rather than pipes take the output, so the tool can't block on a full pipe while nobody
  // reads.
  const std::string out_path = outputs.file("out");
  const std::string err_path = outputs.file("err");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ToolRun run;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "orvanta-sync did not end within " << patience.count() << " s";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Just one of the two applies to an ended process. An exit status of 127 can mean that the
  // program could not be executed.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

TwoStores::TwoStores(std::size_t tmpfs_kib_b) {
  for (Side side : {kA, kB}) {
    // The directory must exist before the Namespace, which may mount a tmpfs on it, and the
    // namespace before the server that enters it. Only side B can be limited in size.
    directories_[side] = root_.file(side == kA ? "a" : "b");
    std::filesystem::create_directory(directories_[side]);
    spaces_[side] = std::make_unique<Namespace>(directories_[side], side == kB ? tmpfs_kib_b : 0);
    servers_[side] = std::make_unique<Server>(*spaces_[side], directories_[side]);
    proxies_[side] = std::make_unique<FaultProxy>(*spaces_[side]);
  }
}

// The path as the test process must use it, which differs from the server's own when the side has
// a tmpfs.
std::string TwoStores::directory(Side side) const {
  return spaces_[side]->outside(directories_[side]);
}

std::string TwoStores::read_data_file(Side side) const { return read_file(data_file(side)); }

void TwoStores::write_data_file(Side side, const std::string& text) const {
  std::ofstream out(data_file(side), std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs the tool with side A's URL before side B's. Each call passes the same archive path, so what
// one run leaves there the next one finds.
ToolRun TwoStores::sync(std::vector<std::string> extra,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> arguments{"--archive", archive_.path()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back(proxies_[kA]->url());
  arguments.push_back(proxies_[kB]->url());
  // Clearing the records here makes seen() and writes() leave out earlier set-up requests.
  proxies_[kA]->reset();
  proxies_[kB]->reset();
  return run_tool(arguments, environment);
}

http_client::HttpResponse TwoStores::request(Side side, std::string_view method,
                                             std::string_view target, std::string_view body,
                                             std::vector<std::string> headers) {
  const std::uint16_t port = proxies_[side]->port();
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nconnection: close\r\n";
  for (const auto& header : headers) raw += header + "\r\n";
  // Only POST and PUT announce a body length, so other methods should be given an empty body.
  if (method == "POST" || method == "PUT") {
    raw +=
        "content-type: application/json\r\ncontent-length: " + std::to_string(body.size()) + "\r\n";
  }
  raw += "\r\n";
  raw += body;
  return http_client::exchange(port, raw);
}

// A list that can't be parsed is a test failure and gives an empty array, so the caller goes on.
json::Array TwoStores::list(Side side) {
  const auto response = request(side, "GET", "/api/entries");
  EXPECT_EQ(response.status, 200);
  auto parsed = json::parse(response.body, 130);
  if (!parsed.ok() || parsed->kind() != json::Value::Kind::kArray) {
    ADD_FAILURE() << "the list does not parse: " << response.body;
    return {};
  }
  return parsed->as_array();
}

json::Value TwoStores::create(Side side, const std::string& body) {
  const auto response = request(side, "POST", "/api/entries", body);
  EXPECT_EQ(response.status, 200) << response.body;
  auto parsed = json::parse(response.body, 130);
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

// Fetches the entry, lets `change` alter it in place and sends the whole of it back with PUT.
void TwoStores::edit(Side side, const std::string& id,
                     const std::function<void(json::Object&)>& change) {
  for (json::Value& entry : list(side)) {
    if (member(entry, "id").as_string() != id) continue;
    const json::Value& updated = member(entry, "updated_at");
    // The precondition is the last update time, or the creation time for an entry never updated:
    // with `updated_at` null and `created_at` "T1" the header is if-match: "T1". It is copied
    // before `change` runs, which may alter or move the fields.
    const std::string tag =
        updated.is_null() ? member(entry, "created_at").as_string() : updated.as_string();
    change(entry.as_object());
    const auto response =
        request(side, "PUT", "/api/entries/" + id, compact(entry), {"if-match: \"" + tag + "\""});
    EXPECT_EQ(response.status, 200) << response.body;
    return;
  }
  ADD_FAILURE() << "no entry " << id << " on " << (side == kA ? "A" : "B");
}

void TwoStores::remove(Side side, const std::string& id) {
  EXPECT_EQ(request(side, "DELETE", "/api/entries/" + id).status, 204);
}

// Maps each id to a compact text of its compared fields, so two sides can be checked for equality
// with ==. Entries whose template type is "orvanta-sync" are left out.
std::map<std::string, std::string> TwoStores::synced(Side side) {
  std::map<std::string, std::string> entries;
  for (const json::Value& entry : list(side)) {
    if (member(entry, "template_type").as_string() == "orvanta-sync") continue;
    json::Object fields;
    // The fixed order gives equal entries equal text however the server orders its fields. A
    // missing field is written as null, so it equals an explicit null; timestamps are not
    // compared.
    for (const char* key :
         {"description", "details", "event_date", "frequency", "tags", "template_type", "title"}) {
      fields.emplace_back(key, member(entry, key));
    }
    const std::string id = member(entry, "id").as_string();
    EXPECT_FALSE(entries.contains(id)) << id << " is held twice on " << (side == kA ? "A" : "B");
    entries[id] = compact(json::Value(std::move(fields)));
  }
  return entries;
}

// Returns a reference into `object`, which must outlive it, or to a shared null when the key is
// missing or the value is no object. Lookups thus need no check first. With duplicate keys the
// first wins.
const json::Value& member(const json::Value& object, std::string_view key) {
  static const json::Value null;
  if (object.kind() != json::Value::Kind::kObject) return null;
  for (const auto& [name, value] : object.as_object()) {
    if (name == key) return value;
  }
  return null;
}

std::string compact(const json::Value& value) {
  std::string text;
  json::write(text, value, json::Style::kCompact);
  return text;
}

}  // namespace orvanta::testing
