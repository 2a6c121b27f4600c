/*
 * Runs a program to its end and returns its exit status or signal together with what it printed.
 * The child writes to files in a temporary directory, not to pipes, so the parent can poll for the
 * exit without draining output, and a full pipe cannot block the child. The files are read once
 * the child has been reaped.
 */
#include "blackbox/tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

extern char** environ;

namespace orvanta::testing {

using namespace std::chrono_literals;

ToolRun run_program(const std::string& binary, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    std::chrono::seconds patience) {
  const TempDir outputs;
  std::vector<std::string> argv_storage;
  // With an emulator, argv[0] is the emulator and the binary its first argument; execve below
  // starts whatever stands at argv[0].
  if constexpr (sizeof ORVANTA_EMULATOR > 1) argv_storage.emplace_back(ORVANTA_EMULATOR);
  argv_storage.push_back(binary);
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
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
    // The exit is checked before the deadline, so a child that has ended by the last poll is not
    // reported as late.
    if (::waitpid(child, &status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // This failure does not end the function: the second waitpid has filled status, so the
      // caller still gets the signal and the output so far.
      ADD_FAILURE() << binary << " did not end within " << patience.count() << " s";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

}  // namespace orvanta::testing
