#include "model/list_answer.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace orvanta::model {

ListAnswer::ListAnswer(std::shared_ptr<const ListBody> body) : body_(std::move(body)) {
  if (body_->size() <= kFileAbove) return;
  MemoryFile file = MemoryFile::create("orvanta-list");
  if (!file.valid()) return;
  std::array<std::string_view, 1024> pieces;
  ListBody::Cursor cursor;
  while (const std::size_t count = body_->gather(cursor, pieces)) {
    if (!file.append(std::span(pieces.data(), count))) return;
  }
  if (file.size() != body_->size() || !file.seal()) return;
  file_ = std::move(file);
}

}  // namespace orvanta::model
