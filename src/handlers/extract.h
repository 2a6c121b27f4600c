// Taking the handlers' inputs from a request, and the rejections given when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/request.h"
#include "http/response.h"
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

// Whether a Content-Type value names JSON: a well-formed media type whose type is "application"
// and whose subtype is "json" or ends in "+json", letter case aside, parameters ignored.
bool is_json_content_type(std::string_view value);

// The entry identifier from a path segment: percent-decoded, UTF-8, a UUID text.
Result<model::Uuid, Rejection> extract_path_id(std::string_view segment);

// Reading the request body as an entry takes three steps, the body being read between the
// first two (routes.cpp reads it): its content type must be JSON; at most kBodyLimit bytes of it
// are read whole; one JSON value is read from them as an entry (whatever follows it is not
// looked at).

// The rejection of a request whose Content-Type does not name JSON, if it does not.
std::optional<Rejection> check_json_content_type(const http::Request& request);
// The rejections of a body that could not be read whole: the transport's error text, or more
// than kBodyLimit bytes.
Rejection body_read_failed(std::string error);
Rejection body_too_large();
// The body's bytes as an entry.
Result<model::Entry, Rejection> entry_from_body(std::string_view bytes);

}  // namespace orvanta::handlers
