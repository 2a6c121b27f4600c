// AppState: the state every request shares — the entry store behind its one lock, and the data
// file that keeps a durable copy of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/source_location.h"
#include "model/data_file.h"
#include "model/list_body.h"
#include "model/stored_entry.h"
#include "storage/replace_file.h"

namespace orvanta::model {

// Holds a lock for as long as it lives. If it is destroyed while an exception unwinds (its
// holder failed in the middle of its work), the lock is marked broken for good.
class HeldLock {
 public:
  HeldLock(std::unique_lock<std::mutex> lock, std::atomic<bool>& broken);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  std::atomic<bool>& broken_;
  int exceptions_at_start_;
};

class EntryStore;

// Holds the store lock for as long as it lives (see HeldLock).
class StoreGuard {
 public:
  const EntryList& view() const;
  // For changing the list. Every call counts as a change: the generation moves on. Copies the
  // list first when a reader still holds it (see snapshot()).
  EntryList& entries();
  // The list as it stands, to be read after the lock is released: never changed afterwards.
  std::shared_ptr<const EntryList> snapshot() const;
  // Moves on with every change; equal generations mean the same list.
  std::uint64_t generation() const;

 private:
  friend class EntryStore;
  StoreGuard(EntryStore& store, std::unique_lock<std::mutex> lock);

  EntryStore& store_;
  HeldLock held_;
};

// The ordered list of entries (load order, then append order), its lock, and what saves share.
class EntryStore {
 public:
  explicit EntryStore(EntryList entries, storage::FileReplacer replace = storage::replace_file);
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;

  // Takes the store lock, waiting for another holder. Throws orvanta::Fault naming `where` when
  // the lock is broken. The lock is not re-entrant.
  StoreGuard lock(SourceLocation where = SourceLocation::current());

  // The list body for the current contents. Made once per generation, from the one made before,
  // outside the store lock (which it takes only briefly), by one request at a time: the others
  // wait for that one rather than make the same bytes. Never waits for a save. A thread that
  // asks again with no change since gets the body it had without taking the lock.
  std::shared_ptr<const ListBody> list_body(SourceLocation where = SourceLocation::current());

 private:
  friend class StoreGuard;
  friend struct AppState;

  // Taken by save() before its hold of the store lock and kept until its report is printed, so
  // that file writes never overlap and happen in the order of those holds. Broken like the store
  // lock when a save fails while holding it.
  HeldLock lock_saving(SourceLocation where);

  std::mutex mutex_;
  // Written under mutex_; read without it too, by list_body().
  std::atomic<bool> broken_ = false;
  // Shared with readers that took a snapshot; copied before a change while one is held.
  std::shared_ptr<EntryList> entries_;
  std::uint64_t generation_ = 0;
  // generation_, for list_body() to compare without the lock: stored under it at every change.
  std::atomic<std::uint64_t> published_generation_ = 0;
  // Tells this store from others in a thread's cached list body (see list_body()).
  const std::uint64_t id_;
  // The last list body made, or null, and the generation it was made for. Kept past changes
  // (and with it the list it was made from) for the next one to be made from.
  std::shared_ptr<const ListBody> list_body_;
  std::uint64_t list_body_generation_ = 0;
  // Held while a list body is made; taken before the store lock, never while holding it.
  std::mutex list_making_;

  // Owned by save(), used under the save lock.
  std::mutex saving_;
  std::atomic<bool> saving_broken_ = false;
  storage::FileReplacer replace_;
  // The data file existed but could not be read; the first save keeps it under another name.
  bool keep_unreadable_file_ = false;
  // Whether a save has said that this directory makes it write the file in place.
  bool told_in_place_ = false;
  // What the last save wrote through a temporary file, for the next one to copy from.
  std::optional<SavedFile> saved_;
};

struct AppState {
  std::string data_path;
  // Shared by every copy of this AppState.
  std::shared_ptr<EntryStore> entries;

  // Loads the entries of the data file at `data_path`. Never fails and never writes: a missing,
  // unreadable or malformed file gives an empty store, silently. (`new` is reserved in C++.)
  static AppState new_(std::string data_path);

  // Writes the whole store, as it stands when this save takes its copy of the list, to the data
  // file, replacing it durably, and reports the outcome on the console ("Database saved to ..."
  // or "CRITICAL ERROR: Could not save data.json: ..."). The store lock is held only for taking
  // that copy: readers and changes go on while the file is written. Saves run one at a time, in
  // the order of their copies. The caller must not hold the store lock.
  void save() const;
};

}  // namespace orvanta::model
