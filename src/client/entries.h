// A client of one orvanta store's entries API (/api/entries): the list, and changes guarded by
// the entity tags the list gives. One connection, kept open; every call blocks, each bounded by
// the timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "client/connection.h"
#include "client/url.h"
#include "model/entry.h"
#include "model/uuid.h"

namespace orvanta::client {

enum class ApiFailure {
  kTransport,           // see `transport`
  kPreconditionFailed,  // 412: the entry changed since its tag was read; nothing was changed
  kNotFound,            // 404: no entry has that id (PUT)
  kUnexpected,          // another status, or a body that does not read as the API's
};

struct ApiError {
  ApiFailure kind = ApiFailure::kUnexpected;
  // Whether the store may have applied the change all the same (the request went out but its
  // answer was lost): the caller must read the store again before it decides anything on it.
  bool maybe_applied = false;
  int status = 0;       // the answer's status, when one came
  Failure transport{};  // with kTransport
  std::string message;  // one line, naming the store
};

// An entry's entity tag as the API compares it: its `updated_at` text, or its `created_at` text
// while `updated_at` is null (without the double quotes of the header form).
std::string entity_tag(const model::Entry& entry);

class EntriesClient {
 public:
  EntriesClient(Url url, std::chrono::milliseconds timeout);

  const Url& url() const { return connection_.url(); }
  // The requests sent so far (each attempt counted once).
  std::size_t requests() const { return requests_; }

  // GET /api/entries: every entry, in the server's order (newest first).
  Result<std::vector<model::Entry>, ApiError> list();
  // POST /api/entries with `entry` (its id kept; the server sets created_at and status): the
  // entry as the server stored it.
  Result<model::Entry, ApiError> create(const model::Entry& entry);
  // PUT /api/entries/{id} with If-Match: the store's copy takes `entry`'s title, description,
  // tags, frequency, details and event_date, if its tag is still `tag`. Answers the new tag.
  Result<std::string, ApiError> update(const model::Entry& entry, std::string_view tag);
  // DELETE /api/entries/{id} with If-Match `tag`. An id that no entry has (any more) fails as a
  // changed entry does (412, kPreconditionFailed): nothing is there to compare the tag with.
  Status<ApiError> remove(const model::Uuid& id, std::string_view tag);

 private:
  Result<Response, ApiError> send(const Request& request);
  ApiError unexpected(const Response& response, std::string_view what) const;

  Connection connection_;
  std::size_t requests_ = 0;
};

}  // namespace orvanta::client
