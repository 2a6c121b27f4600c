#include "blackbox/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int connect_to_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view contents) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempDir::read(std::string_view name) const { return read_file(file(name)); }

bool TempDir::exists(std::string_view name) const {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(file(name), ignored));
}

ServerProcess::ServerProcess(const TempDir& dir, Options options, std::optional<RunAs> run_as)
    : out_path_(dir.path() + ".stdout"), err_path_(dir.path() + ".stderr") {
  if (options.wait_for_port && port_open()) {
    throw std::runtime_error("port 3030 is taken before the server starts");
  }
  std::vector<std::string> environment_storage;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment_storage.emplace_back(*variable);
  }
  for (const auto& [name, value] : options.environment) {
    environment_storage.push_back(name + "=" + value);
  }
  std::vector<char*> environment;
  for (auto& variable : environment_storage) environment.push_back(variable.data());
  environment.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The server goes with the test, also when the test dies without cleaning up.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = options.stdout_fd >= 0
                  ? options.stdout_fd
                  : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (run_as && (::setgroups(0, nullptr) != 0 || ::setgid(run_as->group) != 0 ||
                   ::setuid(run_as->user) != 0 ||
                   // A change of user clears the signal asked for above.
                   ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)) {
      ::_exit(126);
    }
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    char* binary = const_cast<char*>(run_as ? run_as->binary.c_str() : ORVANTA_BINARY);
    if constexpr (sizeof ORVANTA_EMULATOR > 1) {
      // A cross build: the server runs under the emulator that runs the tests.
      char* argv[] = {const_cast<char*>(ORVANTA_EMULATOR), binary, nullptr};
      ::execve(ORVANTA_EMULATOR, argv, environment.data());
    } else {
      char* argv[] = {binary, nullptr};
      ::execve(binary, argv, environment.data());
    }
    ::_exit(127);
  }
  if (!options.wait_for_port) return;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (port_open()) return;
    if (!running()) throw std::runtime_error("the server exited during start-up: " + err());
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("the server did not open its port in time");
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(out_path_, ignored);
  std::filesystem::remove(err_path_, ignored);
}

bool ServerProcess::running() {
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

std::optional<int> ServerProcess::wait_exit() {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

std::string ServerProcess::out() const { return read_file(out_path_); }
std::string ServerProcess::err() const { return read_file(err_path_); }

bool ServerProcess::wait_for_output_lines(std::string_view prefix, std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream lines(out());
    std::size_t found = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(prefix)) ++found;
    }
    if (found >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = lower(std::string(name));
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

bool port_open() {
  int fd = connect_to_port();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

HttpResponse exchange(std::string_view raw) {
  int fd = connect_to_port();
  if (fd < 0) throw std::runtime_error("cannot connect to the server");
  while (!raw.empty()) {
    ssize_t sent = ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;  // the server may answer and close before reading everything
    raw.remove_prefix(static_cast<std::size_t>(sent));
  }
  std::string received;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);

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

void parse_head(std::string_view raw, HttpResponse& response) {
  response.head = std::string(raw);
  std::istringstream lines(response.head);
  std::getline(lines, response.status_line);
  if (!response.status_line.empty() && response.status_line.back() == '\r') {
    response.status_line.pop_back();
  }
  if (response.status_line.size() >= 12)
    response.status = std::stoi(response.status_line.substr(9, 3));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    response.headers.emplace_back(line.substr(0, colon), value);
  }
}

Connection::Connection() : fd_(connect_to_port()) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to the server");
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

void Connection::send(std::string_view raw) {
  while (!raw.empty()) {
    ssize_t sent = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    raw.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool Connection::send_until_closed(std::string_view raw) {
  while (!raw.empty()) {
    ssize_t sent = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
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
  linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  fd_ = -1;
}

Connection::Arrival Connection::receive(std::chrono::milliseconds wait) {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) != 1) return Arrival::kQuiet;
  char buffer[65536];
  ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got > 0) {
    buffered_.append(buffer, static_cast<std::size_t>(got));
    return Arrival::kData;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return Arrival::kQuiet;
  return Arrival::kEnd;
}

std::string Connection::read_to_end() {
  for (;;) {
    switch (receive(10s)) {
      case Arrival::kData:
        break;
      case Arrival::kEnd:
        return std::exchange(buffered_, std::string());
      case Arrival::kQuiet:
        throw std::runtime_error("the server neither sent nor closed for 10 s");
    }
  }
}

bool Connection::stays_quiet_for(std::chrono::milliseconds quiet) {
  return buffered_.empty() && receive(quiet) == Arrival::kQuiet;
}

HttpResponse Connection::read_response(bool to_head) {
  auto fill = [&]() { return receive(10s) == Arrival::kData; };
  HttpResponse response;
  std::size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) throw std::runtime_error("connection ended before a response head");
  }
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
    response.body = std::move(buffered_);
    buffered_.clear();
  }
  return response;
}

bool Connection::closed_by_server() { return buffered_.empty() && receive(10s) == Arrival::kEnd; }

HttpResponse request(std::string_view method, std::string_view target, std::string_view body,
                     std::string_view content_type) {
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nhost: 127.0.0.1:3030\r\nconnection: close\r\n";
  if (!content_type.empty() && (!body.empty() || method == "POST" || method == "PUT")) {
    raw += "content-type: " + std::string(content_type) + "\r\n";
  }
  if (!body.empty() || method == "POST" || method == "PUT") {
    raw += "content-length: " + std::to_string(body.size()) + "\r\n";
  }
  raw += "\r\n";
  raw += body;
  return exchange(raw);
}

}  // namespace orvanta::testing
