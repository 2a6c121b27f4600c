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

#include "base/mapped_buffer.h"
#include "logging/console.h"
#include "model/entry_json.h"
#include "runtime/blocking_pool.h"

namespace orvanta::handlers {
namespace {

http::Response json_response(std::string body) {
  http::Response response;
  response.status = 200;
  response.headers.emplace_back("content-type", "application/json");
  response.body = std::move(body);
  return response;
}

http::Response json_response(http::BodyStreamPtr stream) {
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

// A longer list body, sent by gathered writes straight from its chunks or the entries' own texts;
// read through next() it is copied out through a buffer of its own, one chunk per buffer.
class StreamedListBody final : public http::BodyStream {
 public:
  explicit StreamedListBody(std::shared_ptr<const model::ListBody> body) : body_(std::move(body)) {}

  std::optional<std::uint64_t> length() const override { return body_->size(); }

  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    // Memory of its own, given back when the stream goes: a buffer that many responses use at
    // once and then release would otherwise stay with the allocator, resident.
    if (buffer_.empty()) buffer_ = MappedBuffer(kBuffer);
    const std::span<char> buffer = buffer_.span();
    co_return std::span<const char>(buffer.data(), body_->copy(cursor_, buffer));
  }

  bool gathers() const override { return true; }
  std::size_t next_pieces(std::span<std::string_view> out) override {
    return body_->gather(cursor_, out);
  }

 private:
  static constexpr std::size_t kBuffer = 256 * 1024;
  std::shared_ptr<const model::ListBody> body_;
  MappedBuffer buffer_;
  model::ListBody::Cursor cursor_;
};

// Up to this size a body is copied into the response: cheaper than the stream object.
constexpr std::size_t kCopiedBodyLimit = 4096;

// Writes the lines of a save's report to the console, before the report is dropped and the next
// save begins.
void tell(const model::SaveReport& report) {
  for (const model::SaveReport::Line& line : report.lines()) {
    switch (line.stream) {
      case model::SaveReport::Stream::kOutput:
        logging::write_stdout(line.text);
        break;
      case model::SaveReport::Stream::kError:
        logging::write_stderr(line.text);
        break;
    }
  }
}

// Saves block on the disk (write, flush, rename) for milliseconds. They run on threads of their
// own, one at a time in the order AppState::save gives them (a second thread lets the next save
// start while the one before closes the file it replaced), while the worker thread that called
// goes on with its other connections.
asio::awaitable<void> save(const model::AppState& state) {
  static runtime::BlockingPool saving(2);
  co_await saving.run([&state] { tell(state.save()); });
}

}  // namespace

http::Response list_entries(const model::AppState& state) {
  std::shared_ptr<const model::ListBody> body = state.entries->list_body();
  if (body->whole().empty()) return json_response(std::make_unique<StreamedListBody>(body));
  if (body->size() <= kCopiedBodyLimit) return json_response(std::string(body->whole()));
  return json_response(std::make_unique<WholeListBody>(std::move(body)));
}

asio::awaitable<http::Response> create_entry(const model::AppState& state, model::Entry entry) {
  if (entry.id.is_nil()) entry.id = model::Uuid::random_v4();
  entry.created_at = model::Timestamp::now();
  entry.status = model::default_status();
  model::EntryRef stored = model::StoredEntry::make(entry);
  {
    model::StoreGuard guard = state.entries->lock();
    guard.change().push_back(stored);
  }
  co_await save(state);
  co_return json_response(stored->text);
}

namespace {

// The answer to a change whose If-Match the entry does not pass.
http::Response precondition_failed() {
  http::Response response;
  response.status = 412;
  response.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  response.body = "Precondition failed: If-Match does not match the entry's current version";
  return response;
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
  std::string version;  // the entry's new version text, when it changed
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
  model::Timestamp now = model::Timestamp::now();
  // Every change gives the entry a new version, even on a clock too coarse to have moved on.
  std::string version = now.to_string();
  if (version == current.version()) {
    ++now.nanos;
    version = now.to_string();
  }
  entry.updated_at = now;
  guard.change()[index] = model::StoredEntry::make(entry);
  return {Outcome::kChanged, std::move(version)};
}

// The DELETE change.
Outcome remove_entries(const model::Uuid& id, const model::AppState& state,
                       const std::optional<http::IfMatch>& if_match) {
  model::StoreGuard guard = state.entries->lock();
  if (if_match) {
    const model::EntryRef* found = first_with_id(guard.view(), id);
    if (found != nullptr && !if_match->passes((*found)->version())) {
      return Outcome::kPreconditionFailed;
    }
  }
  std::erase_if(guard.change(), [&id](const model::EntryRef& e) { return e->id == id; });
  return Outcome::kChanged;
}

}  // namespace

asio::awaitable<http::Response> update_entry(const model::Uuid& id, const model::AppState& state,
                                             model::Entry entry,
                                             const std::optional<http::IfMatch>& if_match) {
  Replaced replaced = replace_entry(id, state, std::move(entry), if_match);
  switch (replaced.outcome) {
    case Outcome::kNotFound:
      co_return http::Response::empty(404);
    case Outcome::kPreconditionFailed:
      co_return precondition_failed();
    case Outcome::kChanged:
      break;
  }
  co_await save(state);
  http::Response response = http::Response::empty(200);
  if (if_match) response.headers.emplace_back("etag", quoted(replaced.version));
  co_return response;
}

asio::awaitable<http::Response> delete_entry(const model::Uuid& id, const model::AppState& state,
                                             const std::optional<http::IfMatch>& if_match) {
  if (remove_entries(id, state, if_match) == Outcome::kPreconditionFailed) {
    co_return precondition_failed();
  }
  co_await save(state);
  co_return http::Response::empty(204);
}

}  // namespace orvanta::handlers
