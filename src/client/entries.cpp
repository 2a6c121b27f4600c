/*
 * Turns operations on entries into HTTP requests and the answers back into entries, tags or an
 * ApiError. Each operation builds a Request, passes it to send() and accepts a single status;
 * send() translates transport failures and unexpected() the other statuses. update() and remove()
 * put the caller's tag in an if-match header, which lets the server refuse a change based on an
 * outdated entry. `maybe_applied` tells the caller that a change may have taken effect in spite of
 * the error.
 */
#include "client/entries.h"

#include "json/reader.h"
#include "json/writer.h"
#include "model/entry_json.h"

namespace orvanta::client {
namespace {

constexpr std::string_view kJson = "application/json";

// The tag abc becomes "abc" with its quotes, the form If-Match takes; update() strips them again
// from the answer.
std::string quoted(std::string_view tag) {
  std::string text(1, '"');
  text.append(tag).push_back('"');
  return text;
}

std::string entry_target(const model::Uuid& id) { return "/api/entries/" + id.to_string(); }

// The first error ends the reading and discards the entries read so far, so a caller gets the
// whole list or none of it.
Result<std::vector<model::Entry>, json::Error> read_list(std::string_view body) {
  json::Reader reader(body, model::kDataFileDepthLimit);
  std::vector<model::Entry> entries;
  ORVANTA_TRY(reader.begin_array("a sequence"));
  for (;;) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_element());
    if (!more) break;
    ORVANTA_TRY_ASSIGN(model::Entry entry, model::read_entry(reader));
    entries.push_back(std::move(entry));
  }
  ORVANTA_TRY(reader.end_array());
  ORVANTA_TRY(reader.end_document());
  return entries;
}

}  // namespace

std::string entity_tag(const model::Entry& entry) {
  // An entry that was never updated has no `updated_at`; its creation time then serves as the tag.
  return entry.updated_at ? entry.updated_at->to_string() : entry.created_at.to_string();
}

EntriesClient::EntriesClient(Url url, std::chrono::milliseconds timeout)
    : connection_(std::move(url), timeout) {}

Result<Response, ApiError> EntriesClient::send(const Request& request) {
  ++requests_;
  auto response = connection_.exchange(request);
  // Any status counts as success here, a 404 or 500 included; the calling operation judges it.
  if (response.ok()) return std::move(response).value();
  const TransportError& error = response.error();
  ApiError api;
  api.kind = ApiFailure::kTransport;
  api.transport = error.failure;
  // Once a byte is out, the server may have acted before the connection failed. A GET changes
  // nothing, so it is left out.
  api.maybe_applied = error.sent && request.method != "GET";
  api.message = describe(error, url());
  return fail(std::move(api));
}

ApiError EntriesClient::unexpected(const Response& response, std::string_view what) const {
  ApiError error;
  error.kind = response.status == 412   ? ApiFailure::kPreconditionFailed
               : response.status == 404 ? ApiFailure::kNotFound
                                        : ApiFailure::kUnexpected;
  error.status = response.status;
  error.message = std::string(what) + " answered " + std::to_string(response.status);
  // Only a short body without a newline is quoted, to keep the message to one readable line: "GET
  // /api/entries answered 503: busy", then the URL. A body of 201 bytes is left out.
  if (!response.body.empty() && response.body.size() <= 200 &&
      response.body.find('\n') == std::string::npos) {
    error.message += ": " + response.body;
  }
  error.message += " (" + url().text() + ")";
  return error;
}

Result<std::vector<model::Entry>, ApiError> EntriesClient::list() {
  ORVANTA_TRY_ASSIGN(Response response,
                     send(Request{.method = "GET", .target = "/api/entries", .idempotent = true}));
  if (response.status != 200) return fail(unexpected(response, "GET /api/entries"));
  auto entries = read_list(response.body);
  if (!entries.ok()) {
    ApiError error;
    error.status = response.status;
    error.message =
        "the list of " + url().text() + " does not read as entries: " + entries.error().detail();
    return fail(std::move(error));
  }
  return std::move(entries).value();
}

Result<model::Entry, ApiError> EntriesClient::create(const model::Entry& entry) {
  std::string body;
  model::write_entry(body, entry, json::Style::kCompact);
  // `idempotent` stays false, because a POST sent twice could create two entries; a cut connection
  // is reported and not tried again.
  ORVANTA_TRY_ASSIGN(Response response, send(Request{.method = "POST",
                                                     .target = "/api/entries",
                                                     .headers = {{"content-type", kJson}},
                                                     .body = body}));
  if (response.status != 200) return fail(unexpected(response, "POST /api/entries"));
  json::Reader reader(response.body, model::kDataFileDepthLimit);
  auto stored = model::read_entry(reader);
  if (!stored.ok() || !reader.end_document().ok()) {
    ApiError error;
    // The server has already answered 200, so the entry may exist although its answer cannot be
    // read.
    error.maybe_applied = true;
    error.status = response.status;
    error.message = "the answer of " + url().text() + " to a POST does not read as an entry";
    return fail(std::move(error));
  }
  return std::move(stored).value();
}

Result<std::string, ApiError> EntriesClient::update(const model::Entry& entry,
                                                    std::string_view tag) {
  std::string body;
  model::write_entry(body, entry, json::Style::kCompact);
  // Request holds only views, so the target and the quoted tag need named variables that live
  // until send() returns.
  const std::string target = entry_target(entry.id);
  const std::string if_match = quoted(tag);
  ORVANTA_TRY_ASSIGN(Response response,
                     send(Request{.method = "PUT",
                                  .target = target,
                                  .headers = {{"content-type", kJson}, {"if-match", if_match}},
                                  .body = body,
                                  .idempotent = true}));
  if (response.status != 200) return fail(unexpected(response, "PUT " + target));
  const auto etag = response.header("etag");
  // The size is checked as well because a lone quote would pass as both first and last character,
  // and the subtraction of 2 below would wrap around. A weak tag, which starts with W/, is refused
  // too.
  if (!etag || etag->size() < 2 || etag->front() != '"' || etag->back() != '"') {
    ApiError error;
    error.maybe_applied = true;
    error.status = response.status;
    error.message = "PUT " + target + " answered without an entity tag (" + url().text() + ")";
    return fail(std::move(error));
  }
  // For "abc" the size is 5 with the quotes, so 3 characters from position 1 give abc, ready to be
  // passed as the tag of the next change.
  return std::string(etag->substr(1, etag->size() - 2));
}

Status<ApiError> EntriesClient::remove(const model::Uuid& id, std::string_view tag) {
  const std::string target = entry_target(id);
  const std::string if_match = quoted(tag);
  ORVANTA_TRY_ASSIGN(Response response, send(Request{.method = "DELETE",
                                                     .target = target,
                                                     .headers = {{"if-match", if_match}},
                                                     .idempotent = true}));
  // A deletion is confirmed by 204 alone; even a 200 is reported as unexpected.
  if (response.status != 204) return fail(unexpected(response, "DELETE " + target));
  return Ok{};
}

}  // namespace orvanta::client
