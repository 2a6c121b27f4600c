/*
 * Starts the command in a child process and watches it from the parent. The parent first reads a
 * pipe that tells whether exec worked, then polls for the child's end until the time is up, and
 * last turns the outcome into a reason. The order of the final checks matters, since a failed exec
 * also shows as an exit status.
 */
#include "remind/notify.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace orvanta::remind {

Status<std::string> notify(const std::vector<std::string>& command, const std::string& title,
                           const std::string& text, std::chrono::milliseconds timeout) {
  if (command.empty()) return fail(std::string("no notification command"));
  // exec wants writable strings, hence the copy; `words` must not change once argv points into it.
  std::vector<std::string> words = command;
  words.push_back(title);
  words.push_back(text);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string& program = command.front();

  // The child reports a failed exec through this pipe, closed by a successful exec.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail("cannot start " + program + ": " + os_error_text(errno));
  }
  UniqueFd report(ends[0]);
  UniqueFd report_write(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return fail("cannot start " + program + ": " + os_error_text(errno));
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(argv[0], argv.data());
    // Saved first, because the write may change errno.
    const int error = errno;
    (void)!::write(report_write.get(), &error, sizeof error);
    ::_exit(127);
  }
  // While the parent keeps this end open, the read below could never see the end of the pipe.
  report_write.reset();
  int exec_error = 0;
  ssize_t got;
  do {
    // Blocks until the exec is decided: 0 bytes when it worked, a whole errno value when it
    // failed.
    got = ::read(report.get(), &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);

  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return fail(program + ": " + os_error_text(errno));
    // Looked at only after waitpid, so a child that has already ended is not reported as late.
    if (std::chrono::steady_clock::now() >= give_up) {
      ::kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise remain as a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return fail(program + " did not end within " + std::to_string(timeout.count() / 1000) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Must come before the status checks: the child then left with 127, which would hide the real
  // reason.
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    return fail("cannot run " + program + ": " + os_error_text(exec_error));
  }
  if (WIFSIGNALED(status)) {
    return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  return Ok{};
}

}  // namespace orvanta::remind
