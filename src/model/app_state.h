// AppState: the state every request shares — the entry store behind its one lock, and the data
// file that keeps a durable copy of it.
#pragma once

#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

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
  std::vector<EntryRef>& entries();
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
  StoreGuard lock(std::source_location where = std::source_location::current());

 private:
  friend class StoreGuard;
  friend struct AppState;

  std::mutex mutex_;
  bool broken_ = false;
  std::vector<EntryRef> entries_;
  // Owned by save(), used under the lock: the text buffer is reused from save to save.
  std::string save_buffer_;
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
};

}  // namespace orvanta::model
