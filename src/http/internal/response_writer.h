// Response heads: status line, the application's fields, and the fields the connection adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace orvanta::http::internal {

// What follows the head on the wire.
enum class BodyPlan {
  kNone,           // nothing: HEAD, 1xx, 204, 304 or an empty body
  kBytes,          // Response::body as it is
  kStreamSized,    // the stream, exactly ResponsePlan::length bytes
  kStreamChunked,  // the stream in the chunked coding
  kStreamRaw,      // the stream as it comes until it ends: either the application framed it itself
                   // or the body is ended by closing the connection
  kFile,           // Response::file, exactly ResponsePlan::length bytes
};

struct ResponsePlan {
  BodyPlan body = BodyPlan::kNone;
  std::uint64_t length = 0;  // for kStreamSized and kFile
  bool keep_alive = false;   // whether the connection stays open after this response
};

struct Exchange {
  Version version = Version::kHttp11;
  bool head_request = false;  // the request's method was HEAD
  bool keep_alive = true;     // whether the request side allows the connection to stay open
};

// Writes the head of `response` into `out` (cleared first): status line, the application's
// fields in order with their names in lower case, then the connection field, the framing field
// and `date` as the last field, each only where the application did not set it.
//
// An application that sets content-length or transfer-encoding itself frames the body: it is
// sent as given. A HEAD response keeps the framing the body would have had (content-length of a
// non-empty body) and carries no body bytes. Statuses outside 100..999 are sent as 500.
ResponsePlan write_response_head(const Response& response, const Exchange& exchange,
                                 std::string_view date, std::string& out);

// The head of an automatic error response, after which the connection closes: status line,
// "connection: close" on HTTP/1.1, "content-length: 0" and the date.
void write_error_head(std::uint16_t status, Version version, std::string_view date,
                      std::string& out);

// Appends the size line of a chunk of `size` bytes: hex digits and CR LF.
void append_chunk_size_line(std::size_t size, std::string& out);

}  // namespace orvanta::http::internal
