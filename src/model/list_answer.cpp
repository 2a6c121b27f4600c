#include "model/list_answer.h"

#include <span>
#include <string_view>
#include <utility>

#include "base/mapped_buffer.h"

namespace orvanta::model {
namespace {

// The body goes into the file through a buffer of this size: one write of many entries' texts
// costs the system far less than a gathered write of as many small pieces.
constexpr std::size_t kBuffer = 64 * 1024;

}  // namespace

ListAnswer::ListAnswer(std::shared_ptr<const ListBody> body) : body_(std::move(body)) {
  if (body_->size() <= kFileAbove) return;
  MemoryFile file = MemoryFile::create("orvanta-list");
  if (!file.valid()) return;
  const MappedBuffer buffer = MappedBuffer::try_map(kBuffer);
  if (buffer.empty()) return;
  ListBody::Cursor cursor;
  while (const std::size_t count = body_->copy(cursor, buffer.span())) {
    const std::string_view bytes(buffer.data(), count);
    if (!file.append(std::span(&bytes, 1))) return;
  }
  if (file.size() != body_->size() || !file.seal()) return;
  file_ = std::move(file);
}

}  // namespace orvanta::model
