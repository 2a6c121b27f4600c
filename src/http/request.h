// The parsed request head, and the context the layers around the application hand on with it.
// Kept apart from message.h so that code which only parses or inspects heads (the head parser,
// its tests and fuzzers) compiles without Asio.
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

  // The first field with this name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the layers around the application learn about one request and hand on to the layers
// inside them. The connection makes one for each request and hands it to the application, which
// hands it on, while the request itself stays as it was parsed.
struct RequestContext {
  // The request's log span, for the events of the handlers and services that answer it (null
  // when the span is filtered out, or no tracing layer runs). Set by the request-tracing layer;
  // the span lives until the response has been sent or dropped.
  const logging::Span* span = nullptr;
};

}  // namespace orvanta::http
