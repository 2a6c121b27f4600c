#include "handlers/handlers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

// A body that stays shared with the list cache while it is sent: yielded whole as one chunk of
// the announced length, so head and body still leave in one write, with no copy made.
class SharedBody final : public http::BodyStream {
 public:
  explicit SharedBody(std::shared_ptr<const std::string> body) : body_(std::move(body)) {}

  std::optional<std::uint64_t> length() const override { return body_->size(); }

  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    std::span<const char> chunk;
    if (!sent_) chunk = std::span<const char>(body_->data(), body_->size());
    sent_ = true;
    co_return chunk;
  }

 private:
  std::shared_ptr<const std::string> body_;
  bool sent_ = false;
};

// Up to this size a body is copied into the response: cheaper than the stream object.
constexpr std::size_t kCopiedBodyLimit = 4096;

http::Response json_response(std::shared_ptr<const std::string> body) {
  if (body->size() <= kCopiedBodyLimit) return json_response(std::string(*body));
  http::Response response;
  response.status = 200;
  response.headers.emplace_back("content-type", "application/json");
  response.stream = std::make_unique<SharedBody>(std::move(body));
  return response;
}

}  // namespace

http::Response list_entries(const model::AppState& state) {
  // The body is made once per generation of the store and then shared by every answer until the
  // next change. It is written outside the lock; a body made while another request changed the
  // list is sent (it was right when its copy was taken) but not kept.
  {
    model::StoreGuard guard = state.entries->lock();
    if (const auto& cached = guard.cached_list()) return json_response(cached);
  }
  auto making = state.entries->lock_list_making();
  std::vector<model::EntryRef> sorted;
  std::uint64_t generation = 0;
  {
    model::StoreGuard guard = state.entries->lock();
    // Made by the request this one waited for.
    if (const auto& cached = guard.cached_list()) return json_response(cached);
    generation = guard.generation();
    sorted = guard.view();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const model::EntryRef& a, const model::EntryRef& b) {
                       return a->created_at > b->created_at;
                     });
  }
  // Reserved whole: grown step by step, a large body would leave the steps it outgrew behind in
  // the allocator, resident for good.
  auto body = std::make_shared<std::string>();
  body->reserve(model::compact_size_estimate(sorted));
  model::write_entries(*body, sorted, json::Style::kCompact);
  sorted.clear();
  std::shared_ptr<const std::string> made = std::move(body);
  state.entries->lock().cache_list(generation, made);
  return json_response(std::move(made));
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
    const auto& entries = guard.view();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&id](const model::EntryRef& e) { return e->id == id; });
    if (found == entries.end()) return http::Response::empty(404);
    const auto index = static_cast<std::size_t>(found - entries.begin());
    auto changed = std::make_shared<model::Entry>(**found);
    changed->title = std::move(entry.title);
    changed->description = std::move(entry.description);
    changed->tags = std::move(entry.tags);
    changed->frequency = std::move(entry.frequency);
    changed->details = std::move(entry.details);
    changed->event_date = entry.event_date;
    changed->updated_at = model::Timestamp::now();
    guard.entries()[index] = std::move(changed);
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
