/*
 * Builds the text of a response head and decides along with it how the body will follow. The
 * application's fields are written first, because what they say about framing, date and connection
 * settles which fields are added after them. The body plan comes next, since a body that ends with
 * the connection rules out keeping it open, and the connection field must tell that outcome. Error
 * heads take a shorter path with no application fields and no body. Both paths share the status
 * line and its table of reason phrases.
 */
#include "http/internal/response_writer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "base/ascii.h"
#include "base/digits.h"
#include "http/internal/field_list.h"
#include "http/message.h"

namespace orvanta::http::internal {
namespace {

void append_status_line(std::uint16_t status, Version version, std::string& out) {
  // The same text as the general path gives, in one append without formatting the number or
  // searching the table.
  if (status == 200 && version == Version::kHttp11) {
    out += "HTTP/1.1 200 OK\r\n";
    return;
  }
  switch (version) {
    case Version::kHttp10:
      out += "HTTP/1.0 ";
      break;
    case Version::kHttp11:
      out += "HTTP/1.1 ";
      break;
  }
  append_decimal(out, status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\n";
}

void append_field(std::string_view name, std::string_view value, std::string& out) {
  // Marks where the name starts, so that only the name is lowered in place: "Content-Type" becomes
  // "content-type", while the text before it and the value keep their case.
  const std::size_t at = out.size();
  out += name;
  std::transform(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(),
                 out.begin() + static_cast<std::ptrdiff_t>(at), ascii_lower);
  out += ": ";
  out += value;
  out += "\r\n";
}

struct Reason {
  std::uint16_t status;
  std::string_view phrase;
};

// Sorted by status, for the binary search below.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
// An entry out of order would make the binary search miss statuses that are in the table, so it
// stops the build instead.
static_assert(std::is_sorted(std::begin(kReasons), std::end(kReasons),
                             [](const Reason& a, const Reason& b) { return a.status < b.status; }));

}  // namespace
}  // namespace orvanta::http::internal

namespace orvanta::http {

std::string_view reason_phrase(std::uint16_t status) {
  using internal::kReasons;
  using internal::Reason;
  const Reason* found = std::lower_bound(
      std::begin(kReasons), std::end(kReasons), status,
      [](const Reason& reason, std::uint16_t wanted) { return reason.status < wanted; });
  if (found == std::end(kReasons) || found->status != status) return "<none>";
  return found->phrase;
}

}  // namespace orvanta::http

namespace orvanta::http::internal {

namespace {

// What the application's own fields settle about the fields the connection adds.
struct AppFields {
  bool framing = false;  // content-length or transfer-encoding
  bool date = false;
  bool close = false;  // "close" in a connection field
  bool keep_alive = false;
};

// Writes the application's fields in their order and notes what they settle. Flags are only ever
// raised, so several connection fields add up, and one value naming both options sets both flags.
AppFields append_app_fields(const HeaderFields& fields, std::string& out) {
  AppFields app;
  for (const auto& [name, value] : fields) {
    append_field(name, value, out);
    if (equal_ignoring_case(name, "content-length") ||
        equal_ignoring_case(name, "transfer-encoding")) {
      app.framing = true;
    } else if (equal_ignoring_case(name, "date")) {
      app.date = true;
    } else if (equal_ignoring_case(name, "connection")) {
      if (list_contains(value, "close")) app.close = true;
      if (list_contains(value, "keep-alive")) app.keep_alive = true;
    }
  }
  return app;
}

// The framing field the connection adds, if any.
struct Framing {
  // plan_body sets at most one of these three members; none is set when the application frames the
  // body itself or no field is due.
  std::optional<std::uint64_t> content_length;
  bool chunked = false;          // "transfer-encoding: chunked"
  bool close_delimited = false;  // no field: the body ends with the connection
};

// Decides what follows the head (into `plan`) and how it is framed.
Framing plan_body(const Response& response, const Exchange& exchange, std::uint16_t status,
                  bool app_framing, ResponsePlan& plan) {
  // The order of the branches is the precedence: a status without a body, then a file, the
  // application's own framing, a stream, and last the string body. `plan.body` is left alone
  // wherever nothing follows the head.
  Framing framing;
  const bool head = exchange.head_request;
  if (status < 200 || status == 204 || status == 304) {
    // No body, whatever the application gave.
  } else if (response.file) {
    // A file's length is known: the application's own content-length (the static file service
    // sets one) must agree with it, and is written as given.
    if (!app_framing) framing.content_length = response.file->length;
    // A HEAD answer still announces the file's length above but sends none of its bytes.
    if (!head && response.file->length > 0) {
      plan.body = BodyPlan::kFile;
      plan.length = response.file->length;
    }
  } else if (app_framing) {
    if (!head) {
      if (response.stream) {
        // Raw, because the application's field already describes the bytes and chunk framing added
        // here would contradict it.
        plan.body = BodyPlan::kStreamRaw;
      } else if (!response.body.empty()) {
        plan.body = BodyPlan::kBytes;
      }
    }
  } else if (response.stream) {
    if (std::optional<std::uint64_t> length = response.stream->length()) {
      // A zero length is announced for GET but not for HEAD, while a length of 10 is announced for
      // both.
      if (*length > 0 || !head) framing.content_length = *length;
      if (!head && *length > 0) {
        plan.body = BodyPlan::kStreamSized;
        plan.length = *length;
      }
    } else {
      switch (exchange.version) {
        case Version::kHttp11:
          // Also set for HEAD, whose head then names the same transfer coding as the answer to a
          // GET.
          framing.chunked = true;
          if (!head) plan.body = BodyPlan::kStreamChunked;
          break;
        case Version::kHttp10:
          if (!head) {
            plan.body = BodyPlan::kStreamRaw;
            // HTTP/1.0 has no chunked coding, so closing is the only way to mark the end. HEAD
            // sends no body and leaves this false, so the connection may stay open.
            framing.close_delimited = true;
          }
          break;
      }
    }
  } else if (!response.body.empty()) {
    framing.content_length = response.body.size();
    if (!head) plan.body = BodyPlan::kBytes;
  } else if (!head) {
    // Tells the peer that nothing follows, so it does not wait for the connection to close. For
    // HEAD the field is left out, as an empty body here does not show what a GET would return.
    framing.content_length = 0;
  }
  return framing;
}

// The connection field where the version's default is not what happens, unless the
// application's own field says it already.
void append_connection_field(Version version, bool keep_alive, const AppFields& app,
                             std::string& out) {
  switch (version) {
    case Version::kHttp11:
      // HTTP/1.1 connections persist by default, so only closing needs a field; for HTTP/1.0 it is
      // the other way round.
      if (!keep_alive && !app.close) out += "connection: close\r\n";
      break;
    case Version::kHttp10:
      if (keep_alive && !app.keep_alive) out += "connection: keep-alive\r\n";
      break;
  }
}

// Writes nothing for a body that ends with the connection or that the application framed itself.
void append_framing_field(const Framing& framing, std::string& out) {
  if (framing.content_length) {
    out += "content-length: ";
    append_decimal(out, *framing.content_length);
    out += "\r\n";
  } else if (framing.chunked) {
    out += "transfer-encoding: chunked\r\n";
  }
}

}  // namespace

ResponsePlan write_response_head(const Response& response, const Exchange& exchange,
                                 std::string_view date, std::string& out) {
  out.clear();
  // A status that is not three digits long is answered as 500. Later steps use this value and not
  // `response.status`: 99 becomes 500, so plan_body does not take it for a status below 200 and
  // drop the body.
  std::uint16_t status = response.status >= 100 && response.status <= 999 ? response.status : 500;
  append_status_line(status, exchange.version, out);
  const AppFields app = append_app_fields(response.headers, out);
  ResponsePlan plan;
  const Framing framing = plan_body(response, exchange, status, app.framing, plan);
  // The exchange may allow reuse, but the application's "close" or a body ended by closing
  // overrules it. The application's "keep-alive" cannot turn a closing connection into a lasting
  // one.
  plan.keep_alive = exchange.keep_alive && !app.close && !framing.close_delimited;
  append_connection_field(exchange.version, plan.keep_alive, app, out);
  append_framing_field(framing, out);
  if (!app.date) append_field("date", date, out);
  out += "\r\n";
  return plan;
}

// Writes a complete answer with an empty body, replacing what `out` held. Unlike
// write_response_head it takes `status` as given, without a range check.
void write_error_head(std::uint16_t status, Version version, std::string_view date,
                      std::string& out) {
  out.clear();
  append_status_line(status, version, out);
  switch (version) {
    case Version::kHttp11:
      out += "connection: close\r\n";
      break;
    // Closing is already the default of HTTP/1.0, so no field is needed.
    case Version::kHttp10:
      break;
  }
  out += "content-length: 0\r\n";
  append_field("date", date, out);
  out += "\r\n";
}

// Appends to `out` without clearing it, unlike the head writers. The size is in hexadecimal, as
// chunked coding requires: 4096 bytes give "1000" and a line end.
void append_chunk_size_line(std::size_t size, std::string& out) {
  append_hex(out, size);
  out += "\r\n";
}

}  // namespace orvanta::http::internal
