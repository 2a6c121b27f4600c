#include "handlers/handlers.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "model/entry_json.h"

namespace orvanta::handlers {
namespace {

http::Response json_response(std::string body) {
  http::Response response;
  response.status = 200;
  response.headers.emplace_back("content-type", "application/json");
  response.body = std::move(body);
  return response;
}

}  // namespace

http::Response list_entries(const model::AppState& state) {
  std::vector<model::EntryRef> sorted;
  {
    model::StoreGuard guard = state.entries->lock();
    sorted = guard.entries();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const model::EntryRef& a, const model::EntryRef& b) {
                       return a->created_at > b->created_at;
                     });
  }
  std::string body;
  model::write_entries(body, sorted, json::Style::kCompact);
  return json_response(std::move(body));
}

http::Response create_entry(const model::AppState& state, model::Entry entry) {
  if (entry.id.is_nil()) entry.id = model::Uuid::random_v4();
  entry.created_at = model::Timestamp::now();
  entry.status = "Active";
  auto stored = std::make_shared<const model::Entry>(std::move(entry));
  {
    model::StoreGuard guard = state.entries->lock();
    guard.entries().push_back(stored);
  }
  state.save();
  std::string body;
  model::write_entry(body, *stored, json::Style::kCompact);
  return json_response(std::move(body));
}

http::Response update_entry(const model::Uuid& id, const model::AppState& state,
                            model::Entry entry) {
  {
    model::StoreGuard guard = state.entries->lock();
    auto& entries = guard.entries();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&id](const model::EntryRef& e) { return e->id == id; });
    if (found == entries.end()) return http::Response::empty(404);
    auto changed = std::make_shared<model::Entry>(**found);
    changed->title = std::move(entry.title);
    changed->description = std::move(entry.description);
    changed->tags = std::move(entry.tags);
    changed->frequency = std::move(entry.frequency);
    changed->details = std::move(entry.details);
    changed->event_date = entry.event_date;
    changed->updated_at = model::Timestamp::now();
    *found = std::move(changed);
  }
  state.save();
  return http::Response::empty(200);
}

http::Response delete_entry(const model::Uuid& id, const model::AppState& state) {
  {
    model::StoreGuard guard = state.entries->lock();
    std::erase_if(guard.entries(), [&id](const model::EntryRef& e) { return e->id == id; });
  }
  state.save();
  return http::Response::empty(204);
}

}  // namespace orvanta::handlers
