#include "http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <fstream>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/fault.h"
#include "base/unique_fd.h"
#include "http/internal/connection.h"
#include "http/internal/error_text.h"
#include "logging/console.h"
#include "logging/log.h"

namespace orvanta::http {
namespace {

using asio::ip::tcp;

constinit logging::EventSite kAcceptError{logging::Level::kError, "orvanta::http::server"};

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

// Writes the report for a task that an exception ended: `outcome` ("request abandoned"), the
// thread, the place (where a Fault was raised, else the `task`) and the message.
void report_fault(std::string_view outcome, std::string_view task, std::exception_ptr failure) {
  std::string report = "orvanta: ";
  report += outcome;
  report += " on thread '" + runtime::current_thread_name() + "' ";
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const Fault& fault) {
    report += "at ";
    report += project_path(fault.where().file_name());
    report += ':' + std::to_string(fault.where().line()) + ": " + fault.what();
  } catch (const std::exception& error) {
    report += "in the ";
    report += task;
    report += ": ";
    report += error.what();
  } catch (...) {
    report += "in the ";
    report += task;
    report += ": an exception of unknown type";
  }
  report += '\n';
  logging::write_stderr(report);
}

// Refused, aborted and reset connections are the peer's doing, not the server's, and not worth a
// line.
bool ignored_accept_error(const std::error_code& error) {
  return error == asio::error::connection_refused || error == asio::error::connection_aborted ||
         error == asio::error::connection_reset;
}

asio::awaitable<void> accept_loop(runtime::Runtime& runtime, tcp::acceptor listener, Handler app) {
  asio::steady_timer pause(listener.get_executor());
  for (;;) {
    asio::io_context& worker = runtime.next_worker();
    std::error_code error;
    tcp::socket socket(
        co_await listener.async_accept(worker, asio::redirect_error(asio::use_awaitable, error)));
    std::string problem;
    if (!error) {
      // The accept call sets neither close-on-exec nor non-blocking mode; the listener has both,
      // and so do its sockets. Non-blocking matters beyond Asio's own calls: file bodies are sent
      // from pool threads, which must get EAGAIN from a full socket rather than wait on it.
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      std::error_code ignored;  // cannot fail on an open socket
      socket.native_non_blocking(true, ignored);
      // A response's last piece goes out at once, not when the peer acknowledges the ones before
      // it: with Nagle's rule a body sent in several writes could wait for the peer's delayed
      // acknowledgement (40 ms here). Heads meant to travel with the body use MSG_MORE.
      socket.set_option(tcp::no_delay(true), ignored);
      try {
        asio::co_spawn(worker, internal::serve_connection(std::move(socket), app),
                       [](std::exception_ptr failure) {
                         if (failure)
                           report_fault("request abandoned", "connection task", std::move(failure));
                       });
        continue;
      } catch (const std::exception& failure) {
        problem = failure.what();  // out of memory for the task: the socket closes here
      }
    } else if (ignored_accept_error(error)) {
      continue;
    } else {
      problem = internal::describe(error);
    }
    // Typically out of descriptors: the pending connection stays queued, so accepting at once
    // would fail at once again.
    ORVANTA_EVENT(kAcceptError, nullptr, "accept error: " + problem);
    pause.expires_after(std::chrono::seconds(1));
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
  }
}

}  // namespace

int listen_backlog() {
  if constexpr (kAndroidBacklog) return 128;
  std::ifstream in("/proc/sys/net/core/somaxconn");
  long value = 0;
  if (in >> value && value > 0) return value > INT_MAX ? INT_MAX : static_cast<int>(value);
  return SOMAXCONN;
}

Result<tcp::acceptor, std::error_code> bind_listener(runtime::Runtime& runtime,
                                                     const std::string& address,
                                                     std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
    return fail(std::error_code(EINVAL, std::system_category()));
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(last_os_error());
  int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return fail(last_os_error());
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    return fail(last_os_error());
  }
  if (::listen(fd.get(), listen_backlog()) != 0) return fail(last_os_error());
  tcp::acceptor acceptor(runtime.main_context());
  std::error_code error;
  acceptor.assign(tcp::v4(), fd.get(), error);
  if (error) return fail(error);
  fd.release();
  return acceptor;
}

void start_accepting(runtime::Runtime& runtime, tcp::acceptor listener, Handler app) {
  asio::co_spawn(runtime.main_context(), accept_loop(runtime, std::move(listener), std::move(app)),
                 [](std::exception_ptr failure) {
                   // The loop handles its own errors; only a fault gets here.
                   if (failure)
                     report_fault("accept loop stopped", "accept loop", std::move(failure));
                 });
}

void serve(runtime::Runtime& runtime, tcp::acceptor listener, Handler app) {
  start_accepting(runtime, std::move(listener), std::move(app));
  auto keep_running = asio::make_work_guard(runtime.main_context());
  for (;;) {
    runtime.main_context().run();
    runtime.main_context().restart();
  }
}

}  // namespace orvanta::http
