// ListBody: the body of GET /api/entries for one state of the store.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/stored_entry.h"

namespace orvanta::model {

// A JSON array of the entries' texts, newest `created_at` first, equal ones in store order.
//
// How the bytes are held depends on the size:
// - up to kChunkLimit, one string, brackets included (whole());
// - up to kWholeLimit, a copy of the texts in chunks of about kChunkLimit, between brackets and
//   commas; a body made after a change takes over the chunks of the body before it that the
//   change did not touch, so that a change costs a chunk's copy rather than the whole list's;
// - above kWholeLimit, no copy at all: the pieces are the entries' own texts.
// A body made after a change also takes the order of the body before it, where the change is a
// short stretch of the store, instead of sorting the whole list again.
class ListBody {
 public:
  static constexpr std::size_t kChunkLimit = 64 * 1024;
  static constexpr std::size_t kWholeLimit = 1024 * 1024;

  // `earlier`, when given, is a body of an earlier state of the same store: what it shares with
  // this one is taken from it. The bytes are the same either way.
  explicit ListBody(std::shared_ptr<const EntryList> entries, const ListBody* earlier = nullptr);

  std::size_t size() const { return size_; }
  // The whole body when it is one string, otherwise empty.
  std::string_view whole() const { return whole_; }

  // A place in the body: the item (a chunk, or an entry's text) whose bytes, with the "[" or ","
  // before them, are being copied, and how much of that is done.
  struct Cursor {
    std::size_t item = 0;
    std::size_t offset = 0;
  };
  // Copies the bytes from `cursor` on into `out`, as many as fit, and moves `cursor` past them.
  // Returns how many were copied: 0 at the end.
  std::size_t copy(Cursor& cursor, std::span<char> out) const;
  // The same bytes without a copy: puts the pieces from `cursor` on (brackets, commas and the
  // items, which stay valid while this body lives) into `out`, as many as fit, and moves `cursor`
  // past them. Returns how many: 0 at the end. `cursor` must stand at a piece's start.
  std::size_t gather(Cursor& cursor, std::span<std::string_view> out) const;

 private:
  // The texts of sorted_[first, first + count), joined by commas.
  struct Chunk {
    std::shared_ptr<const std::string> text;
    std::size_t first = 0;
    std::size_t count = 0;
  };

  void sort(const ListBody* earlier);
  bool sort_from(const ListBody& earlier);
  void make_chunks(const ListBody* earlier);
  // What stands between the brackets and commas: the chunks when there are, else the texts.
  std::size_t item_count() const;
  std::string_view item(std::size_t index) const;

  std::shared_ptr<const EntryList> entries_;  // keeps the records of sorted_ alive
  std::vector<const StoredEntry*> sorted_;
  std::size_t size_ = 0;
  std::string whole_;
  std::vector<Chunk> chunks_;
};

}  // namespace orvanta::model
