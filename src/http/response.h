// What the application answers a request with. Kept apart from message.h, which adds the body
// interfaces, the Handler type and with them Asio, so that code which only builds responses (the
// entries handlers, handlers.cpp) compiles without Asio. The head writer reads a stream's length,
// and so includes message.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace orvanta::runtime {
class BlockingPool;
}  // namespace orvanta::runtime

namespace orvanta::http {

// A response body whose bytes are produced while they are sent (message.h).
class BodyStream;

// Owns a BodyStream; deletes it where the type is complete (message.cpp), so that a Response can
// be made, moved and dropped where it is not. A std::unique_ptr of a stream type converts to it.
struct DropBodyStream {
  DropBodyStream() = default;
  template <class Stream>
  DropBodyStream(std::default_delete<Stream>) noexcept {}  // NOLINT: implicit, as for unique_ptr
  void operator()(BodyStream* stream) const noexcept;
};
using BodyStreamPtr = std::unique_ptr<BodyStream, DropBodyStream>;

// A response body sent from an open file: `length` bytes from `offset`. The connection sends them
// straight from the file to the socket (sendfile) where the system allows it, else in chunks read
// into memory; either way in pieces of at most kFileChunkSize bytes, with every file call on
// `pool` so that a slow disk never stalls a worker. A file that ends before `length` bytes ends
// the response early and the connection closes.
struct FileBody {
  static constexpr std::size_t kFileChunkSize = 65536;

  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  runtime::BlockingPool* pool = nullptr;
  // false: always through memory, as on a system or file without sendfile.
  bool zero_copy = true;
};

// The name of a response header field. It holds a view, so it is made only from text that lives
// as long as the program: a string literal (a constant array), never a std::string, a
// string_view, a pointer or a buffer, which could be gone by the time the head is written.
class HeaderName {
 public:
  template <std::size_t N>
  constexpr HeaderName(const char (&literal)[N]) : name_(literal, N - 1) {}
  template <std::size_t N>
  HeaderName(char (&buffer)[N]) = delete;

  constexpr operator std::string_view() const { return name_; }

 private:
  std::string_view name_;
};

using HeaderFields = std::vector<std::pair<HeaderName, std::string>>;

// Owns an object of any type that a layer wants kept alive with the response (the tracing
// layer's span), without http knowing its type; deletes it when dropped.
class KeepAlive {
 public:
  KeepAlive() = default;
  template <class T>
  explicit KeepAlive(std::unique_ptr<T> owned) noexcept
      : object_(owned.release()), drop_(&drop<T>) {}
  KeepAlive(KeepAlive&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), drop_(other.drop_) {}
  KeepAlive& operator=(KeepAlive&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
      drop_ = other.drop_;
    }
    return *this;
  }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;
  ~KeepAlive() { reset(); }

  // The object kept when it is a T, else null.
  template <class T>
  const T* get() const {
    return object_ != nullptr && drop_ == &drop<T> ? static_cast<const T*>(object_) : nullptr;
  }

 private:
  template <class T>
  static void drop(const void* object) {
    delete static_cast<const T*>(object);
  }
  void reset() {
    if (object_ != nullptr) drop_(object_);
    object_ = nullptr;
  }

  const void* object_ = nullptr;
  void (*drop_)(const void*) = nullptr;
};

struct Response {
  // What a layer keeps alive with the response until its body has been sent or dropped (the
  // request's span). Declared first so that it ends after the body.
  KeepAlive keep_alive;
  std::uint16_t status = 200;
  // Lower-case names, written in this order before the connection, framing and date fields.
  HeaderFields headers;
  std::string body;              // used when neither `stream` nor `file` is set
  BodyStreamPtr stream;          // when set, the body comes from here
  std::optional<FileBody> file;  // when set, the body comes from this file

  static Response empty(std::uint16_t status) {
    Response r;
    r.status = status;
    return r;
  }

  // A response of `status` whose body is `text`, of type "text/plain; charset=utf-8".
  static Response plain_text(std::uint16_t status, std::string text) {
    Response r = empty(status);
    r.headers.emplace_back("content-type", "text/plain; charset=utf-8");
    r.body = std::move(text);
    return r;
  }
};

// The standard reason phrase of `status`, or "<none>".
std::string_view reason_phrase(std::uint16_t status);

}  // namespace orvanta::http
