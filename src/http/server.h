// Binding the listening socket and serving HTTP/1 connections on it for ever.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include <asio/ip/tcp.hpp>

#include "base/result.h"
#include "http/message.h"
#include "runtime/runtime.h"

namespace orvanta::http {

// Whether this build listens with Android's fixed backlog (on Android, or where
// ORVANTA_ANDROID_BACKLOG is defined) rather than the system's maximum.
#if defined(__ANDROID__) || defined(ORVANTA_ANDROID_BACKLOG)
inline constexpr bool kAndroidBacklog = true;
#else
inline constexpr bool kAndroidBacklog = false;
#endif

// The listen backlog: 128 with kAndroidBacklog; otherwise the system maximum
// (/proc/sys/net/core/somaxconn, else SOMAXCONN).
int listen_backlog();

// An IPv4 TCP listener on `address`:`port`, non-blocking and close-on-exec, SO_REUSEADDR set
// before binding, listening with listen_backlog(). The accept loop runs on the main context.
Result<asio::ip::tcp::acceptor, std::error_code> bind_listener(runtime::Runtime& runtime,
                                                               const std::string& address,
                                                               std::uint16_t port);

// Starts the accept loop on runtime.main_context(); it runs while that context runs. Each accepted
// connection is served as one coroutine on a worker (taken in turn) with its own copy of `app`.
// Failed accepts other than refused, aborted and reset connections are logged, each followed by a
// 1-second pause. A connection whose coroutine lets an exception out is closed without a response
// and reported on standard error with the thread and, for an orvanta::Fault, the place.
void start_accepting(runtime::Runtime& runtime, asio::ip::tcp::acceptor listener, Handler app);

// start_accepting(), then runs the main context on the calling thread for ever.
[[noreturn]] void serve(runtime::Runtime& runtime, asio::ip::tcp::acceptor listener, Handler app);

}  // namespace orvanta::http
