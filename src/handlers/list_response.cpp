#include "handlers/list_response.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/mapped_buffer.h"
#include "base/memory_file.h"
#include "http/message.h"

namespace orvanta::handlers {
namespace {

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

// A longer list body, sent by gathered writes straight from its chunks or the entries' own texts,
// or from the memory file of its answer when it has one; read through next() it is copied out
// through a buffer of its own, one chunk per buffer.
class StreamedListBody final : public http::BodyStream {
 public:
  explicit StreamedListBody(std::shared_ptr<const model::ListAnswer> answer)
      : answer_(std::move(answer)) {}

  std::optional<std::uint64_t> length() const override { return body().size(); }

  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    // Memory of its own, given back when the stream goes: a buffer that many responses use at
    // once and then release would otherwise stay with the allocator, resident.
    if (buffer_.empty()) buffer_ = MappedBuffer(kBuffer);
    const std::span<char> buffer = buffer_.span();
    co_return std::span<const char>(buffer.data(), body().copy(cursor_, buffer));
  }

  bool gathers() const override { return true; }
  std::size_t next_pieces(std::span<std::string_view> out) override {
    return body().gather(cursor_, out);
  }

  int memory_file() const override {
    const MemoryFile* file = answer_->file();
    return file != nullptr ? file->fd() : -1;
  }

 private:
  static constexpr std::size_t kBuffer = 256 * 1024;
  const model::ListBody& body() const { return answer_->body(); }

  std::shared_ptr<const model::ListAnswer> answer_;
  MappedBuffer buffer_;
  model::ListBody::Cursor cursor_;
};

// Up to this size a body is copied into the response: cheaper than the stream object.
constexpr std::size_t kCopiedBodyLimit = 4096;

}  // namespace

void put_list_answer(std::shared_ptr<const model::ListAnswer> answer, http::Response& response) {
  const model::ListBody& body = answer->body();
  if (body.whole().empty()) {
    response.stream = std::make_unique<StreamedListBody>(std::move(answer));
  } else if (body.size() <= kCopiedBodyLimit) {
    response.body = std::string(body.whole());
  } else {
    response.stream = std::make_unique<WholeListBody>(answer->shared_body());
  }
}

}  // namespace orvanta::handlers
