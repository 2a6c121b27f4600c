#include "http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/bind_allocator.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/fault.h"
#include "base/unique_fd.h"
#include "http/internal/connection.h"
#include "http/internal/error_text.h"
#include "logging/console.h"
#include "logging/log.h"
#include "runtime/blocking_pool.h"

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

// How many connections are open, and the memory they leave: once kReleaseAfter fewer are open
// than at the most since the last release, the memory the allocator keeps free goes back to the
// system (on the pool) as soon as a second has gone by without connections closing, by when the
// rest of a burst has closed too, and kMaxWaits seconds later at the latest. Nothing is done
// while connections come and go in smaller numbers.
class OpenConnections {
 public:
  static constexpr std::size_t kReleaseAfter = 256;  // about 3 MiB of connections' memory
  static constexpr int kMaxWaits = 5;

  explicit OpenConnections(runtime::Runtime& runtime)
      : runtime_(runtime), release_timer_(runtime.main_context()) {}

  // On the accept thread.
  void opened() {
    const std::size_t now = open_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (now > most_.load(std::memory_order_relaxed)) most_.store(now, std::memory_order_relaxed);
  }

  // On any thread.
  void closed() {
    const std::size_t now = open_.fetch_sub(1, std::memory_order_relaxed) - 1;
    if constexpr (runtime::kReleasesFreeMemory) {
      if (most_.load(std::memory_order_relaxed) >= now + kReleaseAfter &&
          !release_due_.exchange(true, std::memory_order_relaxed)) {
        asio::post(runtime_.main_context(), [this] { release_later(); });
      }
    }
  }

 private:
  // On the accept thread.
  void release_later() {
    seen_ = open_.load(std::memory_order_relaxed);
    waits_ = 0;
    wait_for_calm();
  }

  void wait_for_calm() {
    release_timer_.expires_after(std::chrono::seconds(1));
    release_timer_.async_wait([this](std::error_code) {
      const std::size_t now = open_.load(std::memory_order_relaxed);
      if (now < seen_ && ++waits_ < kMaxWaits) {
        seen_ = now;
        return wait_for_calm();
      }
      most_.store(now, std::memory_order_relaxed);
      release_due_.store(false, std::memory_order_relaxed);
      runtime_.blocking().submit([] { runtime::release_free_memory(); });
    });
  }

  runtime::Runtime& runtime_;
  asio::steady_timer release_timer_;
  // While a release waits, on the accept thread: the connections open at the last look, and
  // the looks so far.
  std::size_t seen_ = 0;
  int waits_ = 0;
  std::atomic<std::size_t> open_{0};
  // The most open since the last release; written on the accept thread only.
  std::atomic<std::size_t> most_{0};
  std::atomic<bool> release_due_{false};
};

// The memory of the one handler in flight that starts a worker's connections (Handoff), so that
// posting it allocates nothing. Asio frees a handler's memory before it runs it, and the handler
// lets the next one be posted only then.
class HandlerMemory {
 public:
  void* allocate(std::size_t size) {
    if (in_use_ || size > sizeof storage_) return ::operator new(size);
    in_use_ = true;
    return storage_;
  }
  void deallocate(void* memory) {
    if (memory == storage_) {
      in_use_ = false;
    } else {
      ::operator delete(memory);
    }
  }

 private:
  alignas(std::max_align_t) unsigned char storage_[256];
  bool in_use_ = false;
};

template <class T>
class HandlerAllocator {
 public:
  using value_type = T;
  explicit HandlerAllocator(HandlerMemory& memory) : memory_(&memory) {}
  template <class U>
  HandlerAllocator(const HandlerAllocator<U>& other) : memory_(other.memory_) {}
  T* allocate(std::size_t count) { return static_cast<T*>(memory_->allocate(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t) { memory_->deallocate(memory); }
  friend bool operator==(const HandlerAllocator& a, const HandlerAllocator& b) {
    return a.memory_ == b.memory_;
  }

 private:
  template <class>
  friend class HandlerAllocator;
  HandlerMemory* memory_;
};

// The connections the accept loop took for one worker, until the worker starts their tasks. The
// accept thread allocates nothing for a connection but the record that Asio keeps for its socket
// in the worker's reactor (and keeps for a later socket once this one closes); the task, its
// frames and buffers, and its copy of the application are allocated on the worker. Made on the
// accept thread, they would lie between those records, which stay, and keep the pages they share
// with them resident once the connections closed.
class Handoff {
 public:
  Handoff(asio::io_context& worker, const Handler& app, OpenConnections& open)
      : worker_(worker), app_(app), open_(open) {}

  asio::io_context& worker() { return worker_; }

  // On the accept thread.
  void pass(tcp::socket socket) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(socket));
    open_.opened();
    if (posted_) return;
    posted_ = true;
    asio::post(worker_,
               asio::bind_allocator(HandlerAllocator<void>(memory_), [this] { start_waiting(); }));
  }

 private:
  // On the worker.
  void start_waiting() {
    {
      std::lock_guard lock(mutex_);
      starting_.swap(waiting_);
      posted_ = false;
    }
    for (tcp::socket& socket : starting_) start(std::move(socket));
    starting_.clear();
  }

  void start(tcp::socket socket) {
    try {
      asio::co_spawn(worker_, internal::serve_connection(std::move(socket), app_),
                     [&open = open_](std::exception_ptr failure) {
                       open.closed();
                       if (failure)
                         report_fault("request abandoned", "connection task", std::move(failure));
                     });
    } catch (const std::exception& failure) {
      // Out of memory for the task: the socket closes here.
      open_.closed();
      ORVANTA_EVENT(kAcceptError, nullptr, "accept error: " + std::string(failure.what()));
    }
  }

  asio::io_context& worker_;
  const Handler& app_;
  OpenConnections& open_;
  std::mutex mutex_;
  std::vector<tcp::socket> waiting_;   // passed, under mutex_
  std::vector<tcp::socket> starting_;  // the worker's, while it starts them
  bool posted_ = false;                // start_waiting() is on its way, under mutex_
  HandlerMemory memory_;
};

asio::awaitable<void> accept_loop(runtime::Runtime& runtime, tcp::acceptor listener, Handler app) {
  asio::steady_timer pause(listener.get_executor());
  OpenConnections open(runtime);
  std::vector<std::unique_ptr<Handoff>> handoffs;
  for (std::size_t i = 0; i < runtime.worker_count(); ++i) {
    handoffs.push_back(std::make_unique<Handoff>(runtime.worker(i), app, open));
  }
  for (std::size_t turn = 0;; ++turn) {
    Handoff& handoff = *handoffs[turn % handoffs.size()];
    std::error_code error;
    tcp::socket socket(co_await listener.async_accept(
        handoff.worker(), asio::redirect_error(asio::use_awaitable, error)));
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
        handoff.pass(std::move(socket));
        continue;
      } catch (const std::exception& failure) {
        problem = failure.what();  // out of memory: the socket closes here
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
