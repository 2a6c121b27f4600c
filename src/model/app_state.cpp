#include "model/app_state.h"

#include <ctime>
#include <exception>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/os_error.h"
#include "logging/console.h"
#include "storage/temp_files.h"

namespace orvanta::model {

HeldLock::HeldLock(std::unique_lock<std::mutex> lock, std::atomic<bool>& broken)
    : lock_(std::move(lock)), broken_(broken), exceptions_at_start_(std::uncaught_exceptions()) {}

HeldLock::~HeldLock() {
  // Runs before lock_ unlocks, so no other holder can see the work half-done and unmarked.
  if (std::uncaught_exceptions() > exceptions_at_start_) broken_ = true;
}

StoreGuard::StoreGuard(EntryStore& store, std::unique_lock<std::mutex> lock)
    : store_(store), held_(std::move(lock), store.broken_) {}

const EntryList& StoreGuard::view() const { return *store_.entries_; }

EntryList& StoreGuard::entries() {
  ++store_.generation_;
  store_.published_generation_.store(store_.generation_, std::memory_order_release);
  // Nobody can take another reference without the lock, so a count of one stays one.
  if (store_.entries_.use_count() > 1) {
    store_.entries_ = std::make_shared<EntryList>(*store_.entries_);
  }
  return *store_.entries_;
}

std::shared_ptr<const EntryList> StoreGuard::snapshot() const { return store_.entries_; }

std::uint64_t StoreGuard::generation() const { return store_.generation_; }

namespace {
std::atomic<std::uint64_t> stores_made = 0;
}  // namespace

EntryStore::EntryStore(EntryList entries, storage::FileReplacer replace)
    : entries_(std::make_shared<EntryList>(std::move(entries))),
      id_(++stores_made),
      replace_(std::move(replace)) {}

StoreGuard EntryStore::lock(SourceLocation where) {
  std::unique_lock lock(mutex_);
  if (broken_) {
    throw Fault("the entry store lock is broken: an earlier holder failed while holding it", where);
  }
  return StoreGuard(*this, std::move(lock));
}

HeldLock EntryStore::lock_saving(SourceLocation where) {
  std::unique_lock lock(saving_);
  if (saving_broken_) {
    throw Fault("the data file's save lock is broken: an earlier save failed while holding it",
                where);
  }
  return HeldLock(std::move(lock), saving_broken_);
}

std::shared_ptr<const ListBody> EntryStore::list_body(SourceLocation where) {
  // The body this thread had last, and the store and generation it was for. Every request would
  // otherwise take the store lock, which the threads serving lists at once then contend for.
  struct Cached {
    std::uint64_t store = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<const ListBody> body;
  };
  thread_local Cached cached;
  if (cached.store == id_ &&
      cached.generation == published_generation_.load(std::memory_order_acquire) &&
      !broken_.load(std::memory_order_acquire)) {
    return cached.body;
  }
  auto keep = [&](std::shared_ptr<const ListBody> body, std::uint64_t generation) {
    cached = Cached{id_, generation, body};
    return body;
  };
  {
    StoreGuard guard = lock(where);
    if (list_body_ && list_body_generation_ == generation_) {
      return keep(list_body_, list_body_generation_);
    }
  }
  std::lock_guard making(list_making_);
  std::shared_ptr<const EntryList> entries;
  std::shared_ptr<const ListBody> earlier;
  std::uint64_t generation = 0;
  {
    StoreGuard guard = lock(where);
    // Made by the request this one waited for.
    if (list_body_ && list_body_generation_ == generation_) {
      return keep(list_body_, list_body_generation_);
    }
    entries = guard.snapshot();
    earlier = list_body_;
    generation = guard.generation();
  }
  auto body = std::make_shared<const ListBody>(std::move(entries), earlier.get());
  // Bodies are made one at a time, each from a newer snapshot than the one before: this one is
  // the newest, even when the list changed while it was made (it is sent all the same: it was
  // right when its snapshot was taken).
  StoreGuard guard = lock(where);
  list_body_ = body;
  list_body_generation_ = generation;
  return keep(std::move(body), generation);
}

AppState AppState::new_(std::string data_path) {
  // What saves of earlier, killed processes left half written goes first; the data file itself
  // is not written.
  storage::remove_stale_temp_files(data_path);
  LoadedFile loaded = load_data_file(data_path);
  auto store = std::make_shared<EntryStore>(std::move(loaded.entries));
  store->keep_unreadable_file_ = loaded.unreadable;
  return AppState{std::move(data_path), std::move(store)};
}

namespace {

// ".unreadable-20261221T091500Z": the suffix under which an unreadable data file is kept.
std::string unreadable_suffix() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, ".unreadable-%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

}  // namespace

void AppState::save() const {
  EntryStore& store = *entries;
  // These outlive the save lock: closing the replaced file frees its content, and dropping the
  // last reference to an old list frees its records, work the next save need not wait for.
  UniqueFd replaced;
  std::shared_ptr<const EntryList> list;
  std::optional<SavedFile> previous;
  HeldLock saving = store.lock_saving(SourceLocation::current());
  list = store.lock().snapshot();

  const std::string suffix = store.keep_unreadable_file_ ? unreadable_suffix() : std::string();
  std::vector<TextPlace> places;
  Digest digest;
  Result<storage::Replaced, storage::Error> outcome = store.replace_(
      data_path,
      [&](const storage::ContentWriter& write, bool in_place) {
        // Texts are copied from the last save's file only while nothing overwrites it.
        const SavedFile* copy_from =
            !in_place && store.saved_ && store.saved_->intact() ? &*store.saved_ : nullptr;
        places.clear();
        places.reserve(list->size());
        digest = Digest();
        return write_data_file(*list, write, copy_from, &places, &digest);
      },
      suffix);
  if (!outcome.ok()) {
    logging::write_stderr("CRITICAL ERROR: Could not save data.json: " +
                          os_error_text(outcome.error().number) + "\n");
    return;
  }
  replaced = std::move(outcome->replaced);
  previous = std::move(store.saved_);
  store.saved_.reset();
  if (outcome->written.valid()) {
    store.saved_ = SavedFile{std::move(outcome->written), list, std::move(places), digest.length(),
                             digest.value()};
  }
  if (outcome->in_place_because != 0 && !store.told_in_place_) {
    store.told_in_place_ = true;
    logging::write_stderr(
        "orvanta: saves in this directory are not crash-safe: no temporary file "
        "can be created beside " +
        data_path + " (" + os_error_text(outcome->in_place_because) +
        "), so every save rewrites it in place, and a crash or power loss "
        "during a save can leave it half rewritten\n");
  }
  if (store.keep_unreadable_file_) {
    store.keep_unreadable_file_ = false;
    if (!outcome->kept_as.empty()) {
      logging::write_stderr(
          "orvanta: the data file could not be read at start-up; its old "
          "content was kept as " +
          outcome->kept_as + "\n");
    }
  }
  logging::write_stdout("Database saved to " + data_path + "\n");
}

}  // namespace orvanta::model
