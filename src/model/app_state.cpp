#include "model/app_state.h"

#include <ctime>
#include <exception>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/os_error.h"
#include "storage/temp_files.h"

namespace orvanta::model {

EntryList& StoreGuard::change() {
  ++contents_.generation;
  contents_.published_generation.store(contents_.generation, std::memory_order_release);
  if (contents_.list) ended_list_ = std::move(contents_.list);
  // Nobody can take another reference without the lock, so a count of one stays one.
  if (contents_.entries.use_count() > 1) {
    contents_.entries = std::make_shared<EntryList>(*contents_.entries);
  }
  return *contents_.entries;
}

namespace {
std::atomic<std::uint64_t> stores_made = 0;
}  // namespace

EntryStore::EntryStore(EntryList entries, storage::FileReplacer replace, bool keep_unreadable_file)
    : contents_{std::make_shared<EntryList>(std::move(entries))},
      id_(++stores_made),
      replace_(std::move(replace)),
      keep_unreadable_file_(keep_unreadable_file) {}

StoreGuard EntryStore::lock(SourceLocation where) {
  std::unique_lock lock(mutex_);
  if (broken_) {
    throw Fault("the entry store lock is broken: an earlier holder failed while holding it", where);
  }
  return StoreGuard(contents_, std::move(lock), broken_);
}

HeldLock EntryStore::lock_saving(SourceLocation where) {
  std::unique_lock lock(saving_);
  if (saving_broken_) {
    throw Fault("the data file's save lock is broken: an earlier save failed while holding it",
                where);
  }
  return HeldLock(std::move(lock), saving_broken_);
}

EntryStore::ThreadListAnswer& EntryStore::ThreadListAnswer::of_this_thread() {
  thread_local ThreadListAnswer answer;
  return answer;
}

std::shared_ptr<const ListAnswer> EntryStore::list_answer(SourceLocation where) {
  ThreadListAnswer& cached = ThreadListAnswer::of_this_thread();
  if (cached.store == id_ &&
      cached.generation == contents_.published_generation.load(std::memory_order_acquire) &&
      !broken_.load(std::memory_order_acquire)) {
    // Gone only when it was never current: made from contents that a change had already ended.
    if (std::shared_ptr<const ListAnswer> answer = cached.answer.lock()) return answer;
  }
  auto keep = [&](std::shared_ptr<const ListAnswer> answer, std::uint64_t generation) {
    cached = ThreadListAnswer{id_, generation, answer};
    return answer;
  };
  {
    StoreGuard guard = lock(where);
    if (contents_.list) return keep(contents_.list, guard.generation());
  }
  std::lock_guard making(list_making_);
  std::shared_ptr<const EntryList> entries;
  std::shared_ptr<const ListBody> earlier;
  std::uint64_t generation = 0;
  {
    StoreGuard guard = lock(where);
    // Made by the request this one waited for.
    if (contents_.list) return keep(contents_.list, guard.generation());
    entries = guard.snapshot();
    earlier = list_body_;
    generation = guard.generation();
  }
  auto body = std::make_shared<const ListBody>(std::move(entries), earlier.get());
  auto answer = std::make_shared<const ListAnswer>(body);
  // Bodies are made one at a time, each from a newer snapshot than the one before: this one is
  // the newest, even when the list changed while it was made. It is sent all the same (it was
  // right when its snapshot was taken), but is current only when nothing changed meanwhile.
  StoreGuard guard = lock(where);
  list_body_ = std::move(body);
  if (guard.generation() == generation) contents_.list = answer;
  return keep(std::move(answer), generation);
}

AppState AppState::new_(std::string data_path) {
  // What saves of earlier, killed processes left half written goes first; the data file itself
  // is not written.
  storage::remove_stale_temp_files(data_path);
  LoadedFile loaded = load_data_file(data_path);
  return AppState{std::move(data_path),
                  std::make_shared<EntryStore>(std::move(loaded.entries), storage::replace_file,
                                               loaded.unreadable)};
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

SaveReport EntryStore::save(const std::string& data_path) {
  // Freed by the report after it gives up the save lock: closing the replaced file frees its
  // content, and dropping the last reference to an old list frees its records, work the next
  // save need not wait for.
  SaveReport::Leftovers leftovers;
  HeldLock turn = lock_saving(SourceLocation::current());
  leftovers.list = lock().snapshot();
  const EntryList& list = *leftovers.list;

  const std::string suffix = keep_unreadable_file_ ? unreadable_suffix() : std::string();
  TextLayout layout;
  // Set when a copy from the last save's file failed (a read failed, or the file no longer holds
  // what that save wrote there): the save then starts over, from memory alone, and says nothing
  // of it.
  bool copy_failed = false;
  const storage::ContentSource content = [&](const storage::ContentWriter& write, bool in_place) {
    // Texts are copied from the last save's file only while nothing overwrites it.
    const SavedFile* copy_from = !in_place && !copy_failed && saved_ ? &*saved_ : nullptr;
    layout.places.clear();
    layout.places.reserve(list.size());
    Status<int> written = write_data_file(list, write, copy_from, &layout);
    if (!written.ok() && written.error() == kCopyFailed) copy_failed = true;
    return written;
  };
  Result<storage::Replaced, storage::Error> replaced = replace_(data_path, content, suffix);
  if (!replaced.ok() && copy_failed) replaced = replace_(data_path, content, suffix);
  // A file a copy failed on is copied from no more.
  if (copy_failed) leftovers.previous = std::exchange(saved_, std::nullopt);
  std::vector<SaveReport::Line> lines;
  if (!replaced.ok()) {
    lines.push_back({SaveReport::Stream::kError, "CRITICAL ERROR: Could not save data.json: " +
                                                     replaced.error().message() + "\n"});
    return SaveReport(fail(replaced.error()), std::move(lines), std::move(turn),
                      std::move(leftovers));
  }
  leftovers.replaced = std::move(replaced->replaced);
  if (saved_) leftovers.previous = std::move(saved_);
  saved_.reset();
  if (replaced->written.valid()) {
    saved_ = SavedFile{std::move(replaced->written), leftovers.list, std::move(layout)};
  }
  if (replaced->in_place_because != 0 && !told_in_place_) {
    told_in_place_ = true;
    lines.push_back({SaveReport::Stream::kError,
                     "orvanta: saves in this directory are not crash-safe: no temporary file "
                     "can be created beside " +
                         data_path + " (" + os_error_text(replaced->in_place_because) +
                         "), so every save rewrites it in place, and a crash or power loss "
                         "during a save can leave it half rewritten\n"});
  }
  if (keep_unreadable_file_) {
    keep_unreadable_file_ = false;
    if (!replaced->kept_as.empty()) {
      lines.push_back({SaveReport::Stream::kError,
                       "orvanta: the data file could not be read at start-up; its old "
                       "content was kept as " +
                           replaced->kept_as + "\n"});
    }
  }
  lines.push_back({SaveReport::Stream::kOutput, "Database saved to " + data_path + "\n"});
  return SaveReport(Ok{}, std::move(lines), std::move(turn), std::move(leftovers));
}

}  // namespace orvanta::model
