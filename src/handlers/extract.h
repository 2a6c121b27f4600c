// Taking the handlers' inputs from a request, and the rejections given when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "http/message.h"
#include "model/entry.h"
#include "model/uuid.h"

namespace orvanta::handlers {

// The largest request body read as JSON.
inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

enum class RejectionKind {
  kMissingJsonContentType,
  kBodyTooLarge,
  kBodyReadFailed,
  kJsonSyntax,
  kJsonData,
  kPathNotUtf8,
  kPathNotUuid,
};

// A status and a short plain-text body; the handler does not run.
struct Rejection {
  RejectionKind kind;
  std::uint16_t status;
  std::string body;
};

// The response for a rejection: its status, "text/plain; charset=utf-8", its text. Logs the
// TRACE event "rejecting request" in the request's span first.
http::Response rejection_response(const http::RequestContext& context, Rejection rejection);

// The entry identifier from a path segment: percent-decoded, UTF-8, a UUID text.
Result<model::Uuid, Rejection> extract_path_id(std::string_view segment);

// The request body as an entry, in three steps: its content type must name JSON; at most
// kBodyLimit bytes of it are read whole; one JSON value is read from them as an entry (whatever
// follows it is not looked at). The first step that fails gives the rejection.
asio::awaitable<Result<model::Entry, Rejection>> extract_entry(const http::Request& request,
                                                               http::Body& body);

}  // namespace orvanta::handlers
