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

http::Response json_response(std::unique_ptr<http::BodyStream> stream) {
  http::Response response;
  response.status = 200;
  response.headers.emplace_back("content-type", "application/json");
  response.stream = std::move(stream);
  return response;
}

// A list body kept whole, shared with the store while it is sent: yielded as one chunk of the
// announced length, so head and body still leave in one write, with no copy made.
class WholeListBody final : public http::BodyStream {
 public:
  explicit WholeListBody(std::shared_ptr<const model::ListBody> body) : body_(std::move(body)) {}

  std::optional<std::uint64_t> length() const override { return body_->size(); }

  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    std::span<const char> chunk;
    if (!sent_) chunk = std::span<const char>(body_->whole().data(), body_->whole().size());
    sent_ = true;
    co_return chunk;
  }

 private:
  std::shared_ptr<const model::ListBody> body_;
  bool sent_ = false;
};

// A longer list body, copied out of the entries' texts through a buffer of its own, one write
// per buffer.
class StreamedListBody final : public http::BodyStream {
 public:
  explicit StreamedListBody(std::shared_ptr<const model::ListBody> body)
      : body_(std::move(body)), buffer_(std::make_unique<char[]>(kBuffer)) {}

  std::optional<std::uint64_t> length() const override { return body_->size(); }

  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    const std::size_t count = body_->copy(cursor_, std::span<char>(buffer_.get(), kBuffer));
    co_return std::span<const char>(buffer_.get(), count);
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  std::shared_ptr<const model::ListBody> body_;
  std::unique_ptr<char[]> buffer_;
  model::ListBody::Cursor cursor_;
};

// Up to this size a body is copied into the response: cheaper than the stream object.
constexpr std::size_t kCopiedBodyLimit = 4096;

}  // namespace

http::Response list_entries(const model::AppState& state) {
  std::shared_ptr<const model::ListBody> body = state.entries->list_body();
  if (body->whole().empty()) return json_response(std::make_unique<StreamedListBody>(body));
  if (body->size() <= kCopiedBodyLimit) return json_response(std::string(body->whole()));
  return json_response(std::make_unique<WholeListBody>(std::move(body)));
}

http::Response create_entry(const model::AppState& state, model::Entry entry) {
  if (entry.id.is_nil()) entry.id = model::Uuid::random_v4();
  entry.created_at = model::Timestamp::now();
  entry.status = model::default_status();
  model::EntryRef stored = model::StoredEntry::make(entry);
  {
    model::StoreGuard guard = state.entries->lock();
    guard.entries().push_back(stored);
  }
  state.save();
  return json_response(stored->text);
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
    // The body's values of the fields a PUT replaces; the stored entry's of all the others.
    model::read_fields_kept_by_put((*found)->text, entry);
    entry.updated_at = model::Timestamp::now();
    guard.entries()[index] = model::StoredEntry::make(entry);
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
