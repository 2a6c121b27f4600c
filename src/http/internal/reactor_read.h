// Reads made by the reactor: a connection's read of the socket runs as the reactor's own
// operation, so that waiting for more bytes costs no system call of its own.
//
// Asio's public wait re-registers the socket with epoll (epoll_ctl) on every wait, and its public
// read makes one speculative read before waiting, which finds nothing when the peer is waiting
// for our answer. Both are a system call per request. Run as the reactor's operation, the
// connection's own non-blocking read tells the reactor whether it left the socket empty; the
// reactor then queues the next read without a call until epoll reports new bytes (the socket is
// registered edge-triggered once, and an emptied socket reports the next bytes as a new edge).
//
// This reaches into Asio's reactor, so it is used only with the Asio release it was written
// against on an epoll reactor; anywhere else the same reads go through the public wait.
#pragma once

#include <new>
#include <system_error>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/version.hpp>

#if ASIO_VERSION >= 102200 && ASIO_VERSION < 102300 && defined(ASIO_HAS_EPOLL) && \
    !defined(ASIO_HAS_IO_URING_AS_DEFAULT) && !defined(ASIO_HAS_IOCP)
#define ORVANTA_REACTOR_READ 1
#include <asio/detail/bind_handler.hpp>
#include <asio/detail/handler_alloc_helpers.hpp>
#include <asio/detail/handler_work.hpp>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#else
#define ORVANTA_REACTOR_READ 0
#endif

namespace orvanta::http::internal {

// What a read that does not wait found.
enum class ReadNow {
  kData,     // bytes came, and the socket may hold more
  kEmptied,  // bytes came, and the socket holds no more for now
  kNothing,  // the socket holds nothing: wait for it
  kEnd,      // the peer ended its side
  kFailed,   // the read failed (its error says why)
};

#if ORVANTA_REACTOR_READ
namespace reactor_read_detail {

// The reactor's operation: `read` is called when the operation starts (unless the last read left
// the socket empty and no new bytes were reported since) and each time epoll reports the socket
// readable; the operation completes once it finds bytes, the end or an error.
template <typename ReadFn, typename Handler, typename IoExecutor>
class ReadOp : public asio::detail::reactor_op {
 public:
  ASIO_DEFINE_HANDLER_PTR(ReadOp);

  ReadOp(Handler& handler, const IoExecutor& io_executor, ReadFn& read)
      // Completed without a read (the context shutting down): aborted, not success.
      : reactor_op(asio::error::operation_aborted, &ReadOp::do_perform, &ReadOp::do_complete),
        handler_(std::move(handler)),
        work_(handler_, io_executor),
        read_(read) {}

  static status do_perform(reactor_op* base) {
    auto* op = static_cast<ReadOp*>(base);
    std::error_code error;
    switch (op->read_(error)) {
      case ReadNow::kData:
        op->ec_ = {};
        return done;
      case ReadNow::kEmptied:
        op->ec_ = {};
        return done_and_exhausted;
      case ReadNow::kNothing:
        return not_done;
      case ReadNow::kEnd:
        op->ec_ = asio::error::eof;
        return done_and_exhausted;
      case ReadNow::kFailed:
        op->ec_ = error;
        return done;
    }
    return done;
  }

  static void do_complete(void* owner, asio::detail::operation* base, const asio::error_code&,
                          std::size_t) {
    auto* op = static_cast<ReadOp*>(base);
    ptr p = {asio::detail::addressof(op->handler_), op, op};
    asio::detail::handler_work<Handler, IoExecutor> work(std::move(op->work_));
    // The handler moves out before the operation's memory is freed; it may own that memory.
    asio::detail::binder1<Handler, asio::error_code> handler(op->handler_, op->ec_);
    p.h = asio::detail::addressof(handler.handler_);
    p.reset();
    if (owner) work.complete(handler, handler.handler_);
  }

 private:
  Handler handler_;
  asio::detail::handler_work<Handler, IoExecutor> work_;
  ReadFn& read_;
};

}  // namespace reactor_read_detail
#endif

// A connection's socket, with reads the reactor makes.
class ReactorSocket : public asio::ip::tcp::socket {
 public:
  explicit ReactorSocket(asio::ip::tcp::socket socket)
      : asio::ip::tcp::socket(std::move(socket))
#if ORVANTA_REACTOR_READ
        ,
        reactor_(asio::use_service<asio::detail::reactor>(
            asio::query(get_executor(), asio::execution::context)))
#endif
  {
  }

  // Calls `read(error)` (a ReadNow(std::error_code&) callable that reads without waiting) until it
  // finds bytes, the end or an error, waiting for the socket between calls. Returns no error for
  // bytes, asio::error::eof for the end, and the read's error otherwise.
  template <typename ReadFn>
  asio::awaitable<std::error_code> read_when_ready(ReadFn& read) {
    std::error_code error;
#if ORVANTA_REACTOR_READ
    auto token = asio::redirect_error(asio::use_awaitable, error);
    co_await asio::async_initiate<decltype(token), void(std::error_code)>(
        [socket = this](auto handler, ReadFn* read_fn) {
          socket->start_read(std::move(handler), *read_fn);
        },
        token, &read);
    co_return error;
#else
    for (;;) {
      switch (read(error)) {
        case ReadNow::kData:
        case ReadNow::kEmptied:
          co_return std::error_code();
        case ReadNow::kEnd:
          co_return asio::error::eof;
        case ReadNow::kFailed:
          co_return error;
        case ReadNow::kNothing:
          break;
      }
      co_await async_wait(wait_read, asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return error;
    }
#endif
  }

 private:
#if ORVANTA_REACTOR_READ
  template <typename Handler, typename ReadFn>
  void start_read(Handler handler, ReadFn& read) {
    using Op = reactor_read_detail::ReadOp<ReadFn, Handler, executor_type>;
    typename Op::ptr p = {asio::detail::addressof(handler), Op::ptr::allocate(handler), nullptr};
    p.p = new (p.v) Op(handler, impl_.get_executor(), read);
    auto& implementation = impl_.get_implementation();
    reactor_.start_op(asio::detail::reactor::read_op, implementation.socket_,
                      implementation.reactor_data_, p.p, /*is_continuation=*/false,
                      /*allow_speculative=*/true);
    p.v = p.p = nullptr;
  }

  asio::detail::reactor& reactor_;
#endif
};

}  // namespace orvanta::http::internal
