// The parsed request head. Kept apart from message.h so that code which only parses or inspects
// heads (the head parser, its tests and fuzzers) compiles without Asio.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orvanta::logging {
class Span;
}

namespace orvanta::http {

enum class Version { kHttp10, kHttp11 };

struct Header {
  std::string_view name;   // as the peer sent it; compare without regard to case
  std::string_view value;  // surrounding blanks removed
};

// A parsed request head. The views point into storage that the connection keeps unchanged until
// the response has been written.
struct Request {
  std::string_view method;  // case-sensitive token, "GET", "POST", ...
  std::string_view target;  // the request target as received
  std::string_view path;    // the target's path ("/api/entries"); for an absolute-form target
                            // the path after the authority
  std::optional<std::string_view> query;  // after the first "?", possibly empty
  Version version = Version::kHttp11;
  std::vector<Header> headers;  // in the order received
  // The request's log span, for the events of the handlers and services that answer it (null
  // when the span is filtered out). Set by the request-tracing layer, which, like every handler,
  // receives the request as const; the span lives until the response has been sent or dropped.
  mutable const logging::Span* span = nullptr;

  // The first field with this name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace orvanta::http
