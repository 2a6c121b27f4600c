// AppState: the state every request shares — the entry store behind its one lock, and the data
// file that keeps a durable copy of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/source_location.h"
#include "model/data_file.h"
#include "model/held_lock.h"
#include "model/list_answer.h"
#include "model/list_body.h"
#include "model/save_report.h"
#include "model/stored_entry.h"
#include "storage/replace_file.h"

namespace orvanta::model {

// What the store lock guards: the list and the count of its changes.
struct StoreContents {
  // Shared with readers that took a snapshot; copied before a change while one is held.
  std::shared_ptr<EntryList> entries;
  // Moves on with every change; equal generations mean the same list.
  std::uint64_t generation = 0;
  // `generation`, for EntryStore::list_answer() to compare without the lock: stored under it at
  // every change.
  std::atomic<std::uint64_t> published_generation = 0;
  // The list answer for these contents, once a GET made it; dropped by the next change, after
  // which only the GETs still sending it hold it.
  std::shared_ptr<const ListAnswer> list = nullptr;
};

// The store's contents for as long as the guard holds the store lock (see HeldLock). Made by
// EntryStore::lock(), whose lock `lock` is and whose contents `contents` are.
class StoreGuard {
 public:
  StoreGuard(StoreContents& contents, std::unique_lock<std::mutex> lock, std::atomic<bool>& broken)
      : contents_(contents), held_(std::move(lock), broken) {}

  const EntryList& view() const { return *contents_.entries; }
  // The list, to be changed: the generation moves on with every call, and the list answer of
  // the contents before goes. Copies the list first when a reader still holds it (see
  // snapshot()).
  EntryList& change();
  // The list as it stands, to be read after the lock is released: never changed afterwards.
  std::shared_ptr<const EntryList> snapshot() const { return contents_.entries; }
  std::uint64_t generation() const { return contents_.generation; }

 private:
  StoreContents& contents_;
  // The list answer a change ended: freed, when no GET holds it any more, only after held_ has
  // released the lock.
  std::shared_ptr<const ListAnswer> ended_list_;
  HeldLock held_;
};

// The ordered list of entries (load order, then append order), its lock, and what saves share.
class EntryStore {
 public:
  // `keep_unreadable_file`: the data file existed but could not be read; the first save that
  // succeeds keeps it under another name.
  explicit EntryStore(EntryList entries, storage::FileReplacer replace = storage::replace_file,
                      bool keep_unreadable_file = false);
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;

  // Takes the store lock, waiting for another holder. Throws orvanta::Fault naming `where` when
  // the lock is broken. The lock is not re-entrant.
  StoreGuard lock(SourceLocation where = SourceLocation::current());

  // The list answer for the current contents. Made once per generation, its body from the one
  // made before, outside the store lock (which it takes only briefly), by one request at a time:
  // the others wait for that one rather than make the same bytes. Never waits for a save. A
  // thread that asks again with no change since gets the answer it had without taking the lock.
  std::shared_ptr<const ListAnswer> list_answer(SourceLocation where = SourceLocation::current());

  // AppState::save for the data file at `data_path`.
  SaveReport save(const std::string& data_path);

 private:
  // The list answer a thread got last, with the store and the generation it was for: the thread
  // asking again with no change since gets it without the store lock, which every request
  // would otherwise take, and the threads serving lists at once contend for. Held weakly: the
  // store's contents keep the answer while it is current, and a thread that asks no more keeps
  // nothing alive.
  struct ThreadListAnswer {
    std::uint64_t store = 0;
    std::uint64_t generation = 0;
    std::weak_ptr<const ListAnswer> answer;

    static ThreadListAnswer& of_this_thread();
  };

  // Taken by save() before its hold of the store lock and kept by its report until the report
  // is dropped, so that file writes never overlap and happen, and are told, in the order of
  // those holds. Broken like the store lock when a save fails while holding it.
  HeldLock lock_saving(SourceLocation where);

  std::mutex mutex_;
  // Written under mutex_; read without it too, by list_answer().
  std::atomic<bool> broken_ = false;
  StoreContents contents_;
  // Tells this store from others in a thread's cached list answer (see list_answer()).
  const std::uint64_t id_;
  // The last list body made, or null. Kept past changes (and with it the list it was made
  // from) for the next one to be made from; the memory file of its answer is not.
  std::shared_ptr<const ListBody> list_body_;
  // Held while a list answer is made; taken before the store lock, never while holding it.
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
  // file, replacing it durably, and returns the report of the outcome ("Database saved to ..."
  // or "CRITICAL ERROR: Could not save data.json: ..."), which the caller writes to the console
  // and then drops: the next save waits for that. The store lock is held only for taking the
  // copy: readers and changes go on while the file is written. Saves run one at a time, in the
  // order of their copies. The caller must not hold the store lock.
  SaveReport save() const { return entries->save(data_path); }
};

}  // namespace orvanta::model
