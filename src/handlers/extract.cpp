/*
 * Turns the raw parts of a request into typed values, or into a Rejection holding the status and
 * text to answer with. The path identifier and the JSON body are taken independently; for the
 * body, the content type is checked before the bytes are parsed. Nothing here sends an answer:
 * rejection_response converts a Rejection into a response as the last step.
 */
#include "handlers/extract.h"

#include <utility>

#include "base/ascii.h"
#include "base/percent.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "logging/log.h"
#include "model/entry_json.h"

namespace orvanta::handlers {
namespace {

// The field names stand in the same order as the values that rejection_response adds to the event.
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
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unknown";
}

Rejection json_rejection(const json::Error& error) {
  // Every category except kData counts as a syntax error, so a new category would get 400 rather
  // than 422.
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
  // The event must come before the response is filled, because the body is moved out of the
  // rejection below.
  ORVANTA_EVENT(kRejecting, context.span, "rejecting request")
      .display(rejection.status)
      .debug(rejection.body)
      .debug(kind_name(rejection.kind));
  http::Response response;
  response.status = rejection.status;
  response.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  response.body = std::move(rejection.body);
  return response;
}

bool is_json_content_type(std::string_view value) {
  for (char c : value) {
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7E. Control characters other than tab fail too.
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  }
  std::size_t at = 0;
  while (at < value.size() && is_ascii_blank(value[at])) ++at;
  const std::size_t type_start = at;
  while (at < value.size() && is_token_char(value[at])) ++at;
  const std::string_view type = value.substr(type_start, at - type_start);
  if (type.empty() || at == value.size() || value[at] != '/') return false;
  const std::size_t subtype_start = ++at;
  while (at < value.size() && is_token_char(value[at])) ++at;
  const std::string_view subtype = value.substr(subtype_start, at - subtype_start);
  if (subtype.empty()) return false;
  while (at < value.size() && is_ascii_blank(value[at])) ++at;
  if (at != value.size() && value[at] != ';') return false;
  // Parameters: each "name=value" (the value a token or a quoted string), split by ";".
  while (at < value.size()) {
    // Each turn starts on a ";": the checks before the loop and at its end let nothing else
    // through.
    ++at;  // ';'
    while (at < value.size() && is_ascii_blank(value[at])) ++at;
    // A trailing ";" is accepted, as in "application/json;", but ";;" fails because the parameter
    // name between them is empty.
    if (at == value.size()) break;
    const std::size_t name_start = at;
    while (at < value.size() && is_token_char(value[at])) ++at;
    if (at == name_start || at == value.size() || value[at] != '=') return false;
    ++at;
    if (at < value.size() && value[at] == '"') {
      ++at;
      while (at < value.size() && value[at] != '"') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // string. A backslash at the very end moves the index one past the size, which is why the
        // check below uses >=.
        if (value[at] == '\\') ++at;
        ++at;
      }
      if (at >= value.size()) return false;
      ++at;
    } else {
      const std::size_t value_start = at;
      while (at < value.size() && is_token_char(value[at])) ++at;
      if (at == value_start) return false;
    }
    while (at < value.size() && is_ascii_blank(value[at])) ++at;
    if (at != value.size() && value[at] != ';') return false;
  }
  // The names are compared only after the parameters have been parsed, so a malformed parameter
  // rejects even "application/json".
  if (!equal_ignoring_case(type, "application")) return false;
  // The last "+" counts: "vnd.api+json" gives "json" and passes, while "json+xml" gives "xml" and
  // fails.
  const auto plus = subtype.rfind('+');
  const std::string_view suffix =
      plus == std::string_view::npos ? subtype : subtype.substr(plus + 1);
  return equal_ignoring_case(suffix, "json");
}

Result<model::Uuid, Rejection> extract_path_id(std::string_view segment) {
  std::string decoded = percent_decode(segment);
  // This check has to follow decoding: "%FF" is plain ASCII in the URL but becomes the byte 0xFF,
  // which is not UTF-8.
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

std::optional<Rejection> check_json_content_type(const http::Request& request) {
  auto content_type = request.header("content-type");
  // A missing header and one that does not name JSON lead to the same 415 answer.
  if (content_type && is_json_content_type(*content_type)) return std::nullopt;
  return Rejection{RejectionKind::kMissingJsonContentType, 415,
                   "Expected request with `Content-Type: application/json`"};
}

Rejection body_read_failed(std::string error) {
  return {RejectionKind::kBodyReadFailed, 400, "Failed to buffer the request body: " + error};
}

Rejection body_too_large() {
  return {RejectionKind::kBodyTooLarge, 413,
          "Failed to buffer the request body: length limit exceeded"};
}

Result<model::Entry, Rejection> entry_from_body(std::string_view bytes) {
  json::Reader reader(bytes, json::kRequestDepthLimit);
  auto entry = model::read_entry(reader);
  // The reader's error type differs from this function's, so it is converted to a Rejection here
  // instead of being passed on by ORVANTA_TRY.
  if (!entry.ok()) return fail(json_rejection(entry.error()));
  return std::move(entry).value();
}

}  // namespace orvanta::handlers
