#include "model/list_body.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace orvanta::model {
namespace {

// The list's order: newer first; stable sorting keeps equal ones in store order.
bool newer(const StoredEntry* a, const StoredEntry* b) { return a->created_at > b->created_at; }

// A change of at most this many entries in one stretch of the store is merged into the earlier
// body's order; a longer one sorts the list anew.
constexpr std::size_t kShortStretch = 16;

}  // namespace

ListBody::ListBody(std::shared_ptr<const EntryList> entries, const ListBody* earlier)
    : entries_(std::move(entries)) {
  size_ = 2 + (entries_->empty() ? 0 : entries_->size() - 1);
  for (const EntryRef& entry : *entries_) size_ += entry->text.size();
  sort(earlier);
  if (size_ <= kChunkLimit) {
    // Appended piece by piece rather than copied into a string zero-filled first.
    whole_.reserve(size_);
    whole_ += '[';
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
      if (i > 0) whole_ += ',';
      whole_ += sorted_[i]->text;
    }
    whole_ += ']';
    assert(whole_.size() == size_);
  } else if (size_ <= kWholeLimit) {
    make_chunks(earlier);
  }
}

void ListBody::sort(const ListBody* earlier) {
  if (earlier != nullptr && sort_from(*earlier)) return;
  sorted_.reserve(entries_->size());
  for (const EntryRef& entry : *entries_) sorted_.push_back(entry.get());
  std::stable_sort(sorted_.begin(), sorted_.end(), newer);
}

// The store changes in one place at a time: entries appended, one replaced, one removed. What
// changed is then the stretch between the longest start and end the two lists have in common;
// the entries kept keep their order, and the stretch's entries are merged in.
bool ListBody::sort_from(const ListBody& earlier) {
  const EntryList& before = *earlier.entries_;
  const EntryList& now = *entries_;
  const auto start = static_cast<std::size_t>(
      std::mismatch(before.begin(), before.end(), now.begin(), now.end()).first - before.begin());
  const std::size_t room = std::min(before.size(), now.size()) - start;
  std::size_t end = 0;
  while (end < room && before[before.size() - 1 - end] == now[now.size() - 1 - end]) ++end;
  const auto gone_begin = before.begin() + static_cast<std::ptrdiff_t>(start);
  const auto gone_end = before.end() - static_cast<std::ptrdiff_t>(end);
  const auto added_begin = now.begin() + static_cast<std::ptrdiff_t>(start);
  const auto added_end = now.end() - static_cast<std::ptrdiff_t>(end);
  if (gone_end - gone_begin > static_cast<std::ptrdiff_t>(kShortStretch) ||
      added_end - added_begin > static_cast<std::ptrdiff_t>(kShortStretch)) {
    return false;
  }

  std::vector<const StoredEntry*> added;
  for (auto it = added_begin; it != added_end; ++it) added.push_back(it->get());
  std::stable_sort(added.begin(), added.end(), newer);
  auto gone = [&](const StoredEntry* entry) {
    return std::any_of(gone_begin, gone_end,
                       [entry](const EntryRef& e) { return e.get() == entry; });
  };
  // A kept entry stands before the stretch in the store, or after it.
  auto kept_before_stretch = [&](const StoredEntry* entry) {
    return std::any_of(now.begin(), added_begin,
                       [entry](const EntryRef& e) { return e.get() == entry; });
  };
  // An added entry goes before a kept one that is older, or as old and after the stretch.
  auto goes_before = [&](const StoredEntry* added_entry, const StoredEntry* kept) {
    if (added_entry->created_at != kept->created_at) {
      return added_entry->created_at > kept->created_at;
    }
    return !kept_before_stretch(kept);
  };
  sorted_.reserve(now.size());
  auto next = added.begin();
  for (const StoredEntry* kept : earlier.sorted_) {
    if (gone(kept)) continue;
    while (next != added.end() && goes_before(*next, kept)) sorted_.push_back(*next++);
    sorted_.push_back(kept);
  }
  sorted_.insert(sorted_.end(), next, added.end());
  assert(sorted_.size() == now.size());
  return true;
}

// Chunks close once they reach kChunkLimit. A chunk of the earlier body is taken over when the
// same entries follow one another here; one under half the limit that follows a chunk being made
// is copied into it instead, so that changes in one place (new entries come first) do not leave
// a trail of ever smaller chunks.
void ListBody::make_chunks(const ListBody* earlier) {
  const std::vector<Chunk>* old = earlier != nullptr ? &earlier->chunks_ : nullptr;
  std::size_t passed = 0;  // the earlier chunks before this one are taken over or passed
  // The earlier chunk whose entries come next from sorted_[at] on, if any.
  auto unchanged_from = [&](std::size_t at) -> const Chunk* {
    if (old == nullptr) return nullptr;
    for (std::size_t k = passed; k < old->size(); ++k) {
      const Chunk& chunk = (*old)[k];
      if (earlier->sorted_[chunk.first] != sorted_[at] || chunk.count > sorted_.size() - at) {
        continue;
      }
      const auto from = earlier->sorted_.begin() + static_cast<std::ptrdiff_t>(chunk.first);
      if (std::equal(from, from + static_cast<std::ptrdiff_t>(chunk.count),
                     sorted_.begin() + static_cast<std::ptrdiff_t>(at))) {
        passed = k + 1;
        return &chunk;
      }
    }
    return nullptr;
  };

  std::string making;
  std::size_t making_first = 0;
  auto append = [&](std::size_t at, std::string_view text) {
    if (making.empty()) {
      making.reserve(kChunkLimit);
      making_first = at;
    } else {
      making += ',';
    }
    making += text;
  };
  auto close = [&](std::size_t end) {
    if (making.empty()) return;
    if (making.capacity() - making.size() > making.size() / 8) making.shrink_to_fit();
    chunks_.push_back(
        {std::make_shared<const std::string>(std::move(making)), making_first, end - making_first});
    making = std::string();
  };

  for (std::size_t at = 0; at < sorted_.size();) {
    if (const Chunk* same = unchanged_from(at)) {
      const std::size_t length = same->text->size();
      if (!making.empty() && length < kChunkLimit / 2 &&
          making.size() + 1 + length <= kChunkLimit) {
        append(at, *same->text);
      } else {
        close(at);
        chunks_.push_back({same->text, at, same->count});
      }
      at += same->count;
      continue;
    }
    append(at, sorted_[at]->text);
    ++at;
    if (making.size() >= kChunkLimit) close(at);
  }
  close(sorted_.size());
}

std::size_t ListBody::item_count() const {
  return chunks_.empty() ? sorted_.size() : chunks_.size();
}

std::string_view ListBody::item(std::size_t index) const {
  return chunks_.empty() ? std::string_view(sorted_[index]->text) : *chunks_[index].text;
}

std::size_t ListBody::copy(Cursor& cursor, std::span<char> out) const {
  std::size_t written = 0;
  auto take = [&](std::string_view piece) {
    const std::size_t count = std::min(piece.size(), out.size() - written);
    std::memcpy(out.data() + written, piece.data(), count);
    written += count;
    cursor.offset += count;
    return count == piece.size();
  };
  const std::size_t items = item_count();
  while (written < out.size()) {
    if (cursor.item == items) {
      // The closing bracket, after the opening one when there is no item.
      const std::string_view tail = items == 0 ? "[]" : "]";
      if (cursor.offset >= tail.size()) break;
      take(tail.substr(cursor.offset));
      continue;
    }
    if (cursor.offset == 0) {
      take(cursor.item == 0 ? "[" : ",");
      continue;
    }
    // Past the separator, the offset counts one more than the bytes of the item done.
    if (take(item(cursor.item).substr(cursor.offset - 1))) {
      ++cursor.item;
      cursor.offset = 0;
    }
  }
  return written;
}

std::size_t ListBody::gather(Cursor& cursor, std::span<std::string_view> out) const {
  const std::size_t items = item_count();
  std::size_t count = 0;
  while (count < out.size()) {
    if (cursor.item == items) {
      const std::string_view tail = items == 0 ? "[]" : "]";
      if (cursor.offset >= tail.size()) break;
      assert(cursor.offset == 0);
      out[count++] = tail;
      cursor.offset = tail.size();
    } else if (cursor.offset == 0) {
      out[count++] = cursor.item == 0 ? "[" : ",";
      cursor.offset = 1;
    } else {
      assert(cursor.offset == 1);
      out[count++] = item(cursor.item);
      ++cursor.item;
      cursor.offset = 0;
    }
  }
  return count;
}

}  // namespace orvanta::model
