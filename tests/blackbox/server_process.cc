/*
 * Runs the server as a child process for the tests and observes it from outside. The constructor
 * prepares the environment, forks, sends the child's output to two files and, unless told
 * otherwise, polls until the port answers; the tests then read those files through out() and
 * err(), and the line counters build on out(). running() and wait_exit() both collect the child's
 * exit and record it in reaped_, which the destructor checks before it signals the pid.
 */
#include "blackbox/server_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvanta::testing {

using namespace std::chrono_literals;

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The label is six characters, so for "VmRSS:    5120 kB" stol gets "    5120 kB", skips the
    // blanks and stops at the unit: 5120.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

ServerProcess::ServerProcess(const TempDir& dir, Options options, std::optional<RunAs> run_as)
    : out_path_(dir.path() + ".stdout"), err_path_(dir.path() + ".stderr") {
  // Anything already listening would answer the polling below in the child's place, and the tests
  // would talk to the wrong server.
  if (options.wait_for_port && port_open()) {
    throw std::runtime_error("port 3030 is taken before the server starts");
  }
  std::vector<std::string> environment_storage;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    const std::string_view name = entry.substr(0, entry.find('='));
    // A variable the test sets replaces the parent's.
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [name](const auto& added) { return added.first == name; })) {
      environment_storage.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : options.environment) {
    environment_storage.push_back(name + "=" + value);
  }
  // Pointers are taken only once the strings are all in place: a vector that still grows may move
  // them and leave the pointers dangling.
  std::vector<char*> environment;
  for (auto& variable : environment_storage) environment.push_back(variable.data());
  environment.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The server goes with the test, also when the test dies without cleaning up.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The files are opened before the change of user and directory, so they are created with the
    // parent's rights and a relative path means the same as in the parent.
    int out = options.stdout_fd >= 0
                  ? options.stdout_fd
                  : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Groups go first, because after setuid to an ordinary user the process may no longer change
    // them.
    if (run_as && (::setgroups(0, nullptr) != 0 || ::setgid(run_as->group) != 0 ||
                   ::setuid(run_as->user) != 0 ||
                   // A change of user clears the signal asked for above.
                   ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)) {
      ::_exit(126);
    }
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    char* binary = const_cast<char*>(run_as ? run_as->binary.c_str() : ORVANTA_BINARY);
    // sizeof counts the literal's terminating null, so more than 1 means a non-empty emulator
    // path.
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
  // Once the child is reaped, its pid may belong to another process, so it must not be signalled.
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

std::size_t ServerProcess::output_lines(std::string_view prefix) const {
  std::istringstream lines(out());
  std::size_t found = 0;
  // getline also yields a last line without its newline, so a line still being written counts as
  // soon as its prefix is there.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) ++found;
  }
  return found;
}

bool ServerProcess::wait_for_output_lines(std::string_view prefix, std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (output_lines(prefix) >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace orvanta::testing
