#include "app/app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "base/fault.h"
#include "base/memory_file.h"
#include "base/os_error.h"
#include "base/processors.h"
#include "base/source_location.h"
#include "handlers/routes.h"
#include "http/host_check.h"
#include "http/request_trace.h"
#include "http/server.h"
#include "logging/console.h"
#include "logging/log.h"
#include "model/app_state.h"
#include "runtime/runtime.h"
#include "static_files/static_files.h"

namespace orvanta::app {
namespace {

// Both paths are relative, so they resolve against the working directory the process was started
// in.
constexpr const char* kDataPath = "data.json";
constexpr const char* kStaticRoot = "./static";
constexpr const char* kListenAddress = "127.0.0.1";
constexpr std::uint16_t kPort = 3030;

// Ends start-up with a report on standard error and exit status 101.
[[noreturn]] void fail_start_up(const std::string& message,
                                SourceLocation where = SourceLocation::current()) {
  logging::write_stderr("orvanta: start-up failed on the main thread at " +
                        std::string(project_path(where.file_name())) + ":" +
                        std::to_string(where.line()) + ": " + message + "\n");
  // Runs neither destructors nor atexit handlers, so a runtime already built is not torn down on
  // this path.
  std::_Exit(101);
}

// Standard streams that were closed at exec are opened on /dev/null, so that no file or socket
// opened later takes their numbers; a write to a closed pipe or socket fails with EPIPE instead
// of ending the process.
void prepare_process() {
  // Ascending order matters because open returns the lowest free number: with 0 open and 1 closed
  // it returns 1 itself, and nothing needs moving.
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD only reads the descriptor's flags, so a stream that is open is left untouched.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void run(const Assembly& assembly) {
  prepare_process();

  std::optional<runtime::Runtime> runtime;
  try {
    runtime.emplace(available_parallelism());
  } catch (const std::exception& error) {
    fail_start_up(std::string("Failed building the Runtime: ") + error.what());
  }

  if (!logging::init()) fail_start_up("Unable to install global subscriber");
  model::AppState state = model::AppState::new_(kDataPath);
  // Whether long list bodies are sent from memory files: decided here, once, not by the first
  // such list a worker sends.
  (void)MemoryFile::available();
  http::Handler app = http::refuse_foreign_hosts(handlers::make_router(
      std::move(state),
      static_files::make_service(kStaticRoot, runtime->blocking(),
                                 {.left_to_pool = assembly.file_calls_left_to_pool}),
      runtime->saving()));
  if (assembly.trace_requests) app = http::trace_requests(std::move(app));

  const std::string address = std::string(kListenAddress) + ":" + std::to_string(kPort);
  if (int error = logging::write_stdout("Orvanta running at http://" + address + "\n")) {
    fail_start_up("failed printing to stdout: " + os_error_text(error));
  }

  auto listener = http::bind_listener(*runtime, kListenAddress, kPort);
  if (!listener.ok()) {
    const int error = listener.error().value();
    fail_start_up("unexpected error result: binding " + address +
                  " failed: " + os_error_name(error) + " (os error " + std::to_string(error) +
                  "): " + os_error_description(error));
  }
  http::serve(*runtime, std::move(listener).value(), std::move(app));
}

}  // namespace orvanta::app
