/*
 * Takes an entry id from a path segment and an entry from a request body, giving a Rejection with
 * its status and text at the first check that fails. rejection_response() logs such a Rejection
 * and turns it into the response.
 */
#include "handlers/extract.h"

#include <utility>

#include "base/percent.h"
#include "base/utf8.h"
#include "http/media_type.h"
#include "json/reader.h"
#include "logging/log.h"
#include "model/entry_json.h"

namespace orvanta::handlers {
namespace {

// The field names stand in the order in which rejection_response() adds their values.
constinit logging::EventSite kRejecting{
    logging::Level::kTrace, "orvanta::handlers::rejection", {"status", "body", "rejection_type"}};

std::string_view kind_name(RejectionKind kind) {
  switch (kind) {
    case RejectionKind::kMissingJsonContentType:
      return "missing_json_content_type";
    case RejectionKind::kBodyTooLarge:
      return "body_too_large";
    case RejectionKind::kBodyReadFailed:
      return "body_read_failed";
    case RejectionKind::kJsonSyntax:
      return "json_syntax";
    case RejectionKind::kJsonData:
      return "json_data";
    case RejectionKind::kPathNotUtf8:
      return "path_not_utf8";
    case RejectionKind::kPathNotUuid:
      return "path_not_uuid";
  }
  return "unknown";
}

Rejection json_rejection(const json::Error& error) {
  // Every category but kData counts as syntax and answers 400, so a category added later would do
  // so too unless it is handled here.
  const bool syntax = error.category != json::ErrorCategory::kData;
  if (syntax) {
    return {RejectionKind::kJsonSyntax, 400,
            "Failed to parse the request body as JSON: " + error.detail()};
  }
  return {RejectionKind::kJsonData, 422,
          "Failed to deserialize the JSON body into the target type: " + error.detail()};
}

}  // namespace

http::Response rejection_response(const http::RequestContext& context, Rejection rejection) {
  ORVANTA_EVENT(kRejecting, context.span, "rejecting request")
      .display(rejection.status)
      .debug(rejection.body)
      .debug(kind_name(rejection.kind));
  // The body may be moved from only now, after the event above has read it.
  return http::Response::plain_text(rejection.status, std::move(rejection.body));
}

Result<model::Uuid, Rejection> extract_path_id(std::string_view segment) {
  std::string decoded = percent_decode(segment);
  // Checked after decoding, because escapes can form bytes that the segment itself does not show:
  // "%FF" decodes to a byte that is never valid UTF-8.
  if (!is_valid_utf8(decoded)) {
    return fail(Rejection{RejectionKind::kPathNotUtf8, 400, "Invalid URL: Invalid UTF-8 in `id`"});
  }
  auto id = model::parse_uuid(decoded);
  if (!id.ok()) {
    return fail(Rejection{RejectionKind::kPathNotUuid, 400,
                          "Invalid URL: UUID parsing failed: " + std::move(id).error()});
  }
  return *id;
}

// Both arguments are references used across suspensions, so the caller must keep the request and
// the body alive until the result is there.
asio::awaitable<Result<model::Entry, Rejection>> extract_entry(const http::Request& request,
                                                               http::Body& body) {
  // Comes before any read, so a request with a missing or different content type is refused with
  // its body untouched.
  if (auto content_type = request.header("content-type");
      !content_type || !http::is_json_content_type(*content_type)) {
    co_return fail(Rejection{RejectionKind::kMissingJsonContentType, 415,
                             "Expected request with `Content-Type: application/json`"});
  }
  std::string bytes;
  // One allocation of the announced size rather than a string that doubles as it fills (and
  // leaves the smaller copies behind in the heap).
  if (const auto length = body.length(); length && *length <= kBodyLimit) {
    // A length above the limit reserves nothing, so the announced number alone cannot cause a
    // large allocation.
    bytes.reserve(static_cast<std::size_t>(*length));
  }
  for (;;) {
    // Asks for up to one byte more than the limit, so that a body of exactly 2097152 bytes passes
    // and a longer one shows itself by that extra byte. The count never falls to 0, as a string
    // that has reached it is refused below.
    auto got = co_await body.read_some(bytes, kBodyLimit + 1 - bytes.size());
    if (!got.ok()) {
      co_return fail(Rejection{RejectionKind::kBodyReadFailed, 400,
                               "Failed to buffer the request body: " + std::move(got).error()});
    }
    if (bytes.size() > kBodyLimit) {
      co_return fail(Rejection{RejectionKind::kBodyTooLarge, 413,
                               "Failed to buffer the request body: length limit exceeded"});
    }
    if (*got == 0) break;
  }
  json::Reader reader(bytes, json::kRequestDepthLimit);
  auto entry = model::read_entry(reader);
  if (!entry.ok()) co_return fail(json_rejection(entry.error()));
  co_return std::move(entry).value();
}

}  // namespace orvanta::handlers
