// The four entries handlers: each reads or changes the store under one hold of its lock and makes
// its response; the save a change waits for is its route's action's (routes.cpp).
#include "handlers/handlers.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "handlers/list_response.h"
#include "model/entry_json.h"

namespace orvanta::handlers {
namespace {

// A 200 response of JSON content, whose body the caller puts in.
http::Response json_response() {
  http::Response response;
  response.status = 200;
  response.headers.emplace_back("content-type", "application/json");
  return response;
}

}  // namespace

http::Response list_entries(const model::AppState& state) {
  http::Response response = json_response();
  put_list_answer(state.entries->list_answer(), response);
  return response;
}

Change create_entry(const model::AppState& state, model::Entry entry) {
  if (entry.id.is_nil()) entry.id = model::Uuid::random_v4();
  entry.created_at = model::Timestamp::now();
  entry.status = model::default_status();
  model::EntryRef stored = model::StoredEntry::make(entry);
  {
    model::StoreGuard guard = state.entries->lock();
    guard.change().push_back(stored);
  }
  Change change{json_response(), true};
  change.response.body = stored->text;
  return change;
}

namespace {

// The answer to a change whose If-Match the entry does not pass.
http::Response precondition_failed() {
  return http::Response::plain_text(
      412, "Precondition failed: If-Match does not match the entry's current version");
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

const model::EntryRef* first_with_id(const model::EntryList& entries, const model::Uuid& id) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&id](const model::EntryRef& e) { return e->id == id; });
  return found == entries.end() ? nullptr : &*found;
}

enum class Outcome { kChanged, kNotFound, kPreconditionFailed };

struct Replaced {
  Outcome outcome;
  model::EntryRef entry;  // the entry as it is now, when it changed
};

// The PUT change.
Replaced replace_entry(const model::Uuid& id, const model::AppState& state, model::Entry entry,
                       const std::optional<http::IfMatch>& if_match) {
  model::StoreGuard guard = state.entries->lock();
  const model::EntryRef* found = first_with_id(guard.view(), id);
  if (found == nullptr) return {Outcome::kNotFound, {}};
  const model::StoredEntry& current = **found;
  if (if_match && !if_match->passes(current.version())) return {Outcome::kPreconditionFailed, {}};
  const auto index = static_cast<std::size_t>(found - guard.view().data());
  // The body's values of the fields a PUT replaces; the stored entry's of all the others.
  model::read_fields_kept_by_put(current.text, entry);
  // Every change gives the entry a version later than the one it had, so that no entity tag
  // comes back, even on a clock too coarse to have moved on, or one set back.
  entry.updated_at =
      model::advance_past(entry.updated_at.value_or(entry.created_at), model::Timestamp::now());
  model::EntryRef changed = model::StoredEntry::make(entry);
  guard.change()[index] = changed;
  return {Outcome::kChanged, std::move(changed)};
}

// The DELETE change.
Outcome remove_entries(const model::Uuid& id, const model::AppState& state,
                       const std::optional<http::IfMatch>& if_match) {
  model::StoreGuard guard = state.entries->lock();
  if (if_match) {
    // With no entry to compare, the condition is false, "*" included.
    const model::EntryRef* found = first_with_id(guard.view(), id);
    if (found == nullptr || !if_match->passes((*found)->version())) {
      return Outcome::kPreconditionFailed;
    }
  }
  std::erase_if(guard.change(), [&id](const model::EntryRef& e) { return e->id == id; });
  return Outcome::kChanged;
}

}  // namespace

Change update_entry(const model::Uuid& id, const model::AppState& state, model::Entry entry,
                    const std::optional<http::IfMatch>& if_match) {
  Replaced replaced = replace_entry(id, state, std::move(entry), if_match);
  switch (replaced.outcome) {
    case Outcome::kNotFound:
      return {http::Response::empty(404), false};
    case Outcome::kPreconditionFailed:
      return {precondition_failed(), false};
    case Outcome::kChanged:
      break;
  }
  Change change{http::Response::empty(200), true};
  if (if_match) change.response.headers.emplace_back("etag", quoted(replaced.entry->version()));
  return change;
}

Change delete_entry(const model::Uuid& id, const model::AppState& state,
                    const std::optional<http::IfMatch>& if_match) {
  if (remove_entries(id, state, if_match) == Outcome::kPreconditionFailed) {
    return {precondition_failed(), false};
  }
  return {http::Response::empty(204), true};
}

}  // namespace orvanta::handlers
