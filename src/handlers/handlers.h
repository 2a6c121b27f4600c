// The four entries handlers. They receive their inputs already extracted and always answer. A
// handler that changes the store answers with a Change, whose response is sent once the change
// is saved: the route's action (routes.cpp) awaits the save, which runs on a thread of its own,
// so the worker thread goes on serving its other connections meanwhile.
#pragma once

#include <optional>

#include "http/entity_tag.h"
#include "http/response.h"
#include "model/app_state.h"
#include "model/entry.h"
#include "model/uuid.h"

namespace orvanta::handlers {

// What a handler that may change the store answers: the response, and whether it is to be sent
// only once the store has been saved (AppState::save).
struct Change {
  http::Response response;
  bool save = false;
};

// 200 with every entry, newest `created_at` first (equal ones in store order), compact JSON.
http::Response list_entries(const model::AppState& state);

// Stores `entry` with a fresh identifier if it came with the nil one, `created_at` now and
// status "Active"; saves; 200 with the stored entry.
Change create_entry(const model::AppState& state, model::Entry entry);

// A change guarded by `if_match` is made only when the first entry with `id` passes it, its
// entity tag being its version text (StoredEntry::version); otherwise the answer is 412 with a
// short text and nothing changes. The check and the change are one hold of the store lock. With
// no entry that has `id`, a guarded DELETE is 412 (nothing passes where there is nothing to
// compare) and a PUT 404, as unguarded. Unguarded changes go as described below.

// Replaces title, description, tags, frequency, details and event_date of the first entry with
// `id` and sets its `updated_at`; saves; 200, or 404 (nothing saved) when no entry has `id`. A
// guarded change's 200 carries the entry's new entity tag in an ETag field.
Change update_entry(const model::Uuid& id, const model::AppState& state, model::Entry entry,
                    const std::optional<http::IfMatch>& if_match);

// Removes every entry with `id`; saves, also when none was removed (unguarded); 204.
Change delete_entry(const model::Uuid& id, const model::AppState& state,
                    const std::optional<http::IfMatch>& if_match);

}  // namespace orvanta::handlers
