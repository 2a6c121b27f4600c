// AppState: the state every request shares — the entry store behind its one lock, and the data
// file that keeps a durable copy of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/source_location.h"
#include "model/entry.h"

namespace orvanta::model {

// Entries are immutable once stored; a change replaces the record. Readers can therefore take a
// cheap copy of the list (a vector of pointers) under the lock and work on it after releasing it.
using EntryRef = std::shared_ptr<const Entry>;

class EntryStore;

// Holds the store lock for as long as it lives. If it is destroyed while an exception unwinds
// (its holder failed in the middle of its work), the lock is marked broken for good.
class StoreGuard {
 public:
  const std::vector<EntryRef>& view() const;
  // For changing the list. Every call counts as a change: the generation moves on and the
  // cached list body is dropped, so nothing derived from the list before is used again.
  std::vector<EntryRef>& entries();

  // Moves on with every change; equal generations mean the same list.
  std::uint64_t generation() const;
  // The list body kept by cache_list() for the current generation, or null.
  const std::shared_ptr<const std::string>& cached_list() const;
  // Keeps `body`, made from the list as it was at `generation`, unless the list has changed
  // since (the lock was released in between).
  void cache_list(std::uint64_t generation, std::shared_ptr<const std::string> body);

  ~StoreGuard();
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

 private:
  friend class EntryStore;
  StoreGuard(EntryStore& store, std::unique_lock<std::mutex> lock);

  EntryStore& store_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_start_;
};

// The ordered list of entries (load order, then append order) and its lock.
class EntryStore {
 public:
  explicit EntryStore(std::vector<EntryRef> entries) : entries_(std::move(entries)) {}
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;

  // Takes the lock, waiting for another holder. Throws orvanta::Fault naming `where` when the
  // lock is broken. The lock is not re-entrant.
  StoreGuard lock(SourceLocation where = SourceLocation::current());

  // Held by whoever makes the list body outside the store lock, so that the requests finding no
  // body wait for the one being made rather than make the same bytes again at the same time.
  // Taken before the store lock, never while holding it.
  std::unique_lock<std::mutex> lock_list_making() { return std::unique_lock(list_making_); }

 private:
  friend class StoreGuard;
  friend struct AppState;

  std::mutex mutex_;
  std::mutex list_making_;
  bool broken_ = false;
  std::vector<EntryRef> entries_;
  std::uint64_t generation_ = 0;
  // The list as the API answers it, for generation_; null when not made since the last change.
  std::shared_ptr<const std::string> list_body_;
  // Owned by save(), used under the lock: the data file's text as the last save made it, and
  // where the text of each entry stands in it, in order. An entry always stands at the same
  // depth of the file, so its text never changes and the next save copies it from here. Records
  // are matched by address; the reference held beside the place keeps that address from being
  // reused while the text is kept.
  struct SavedPlace {
    EntryRef entry;
    std::size_t begin;
    std::size_t size;
  };
  std::string saved_text_;
  std::vector<SavedPlace> saved_places_;
  // The data file existed but could not be read; the first save keeps it under another name.
  bool keep_unreadable_file_ = false;
};

struct AppState {
  std::string data_path;
  // Shared by every copy of this AppState.
  std::shared_ptr<EntryStore> entries;

  // Loads the entries of the data file at `data_path`. Never fails and never writes: a missing,
  // unreadable or malformed file gives an empty store, silently. (`new` is reserved in C++.)
  static AppState new_(std::string data_path);

  // Writes the whole store to the data file, replacing it durably, and reports the outcome on
  // the console ("Database saved to ..." or "CRITICAL ERROR: Could not save data.json: ...").
  // Takes the store lock itself: the caller must not hold it.
  void save() const;

 private:
  // Makes store.saved_text_ the file's text of `list`, the store's entries.
  static void update_saved_text(EntryStore& store, const std::vector<EntryRef>& list);
};

}  // namespace orvanta::model
