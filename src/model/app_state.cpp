#include "model/app_state.h"

#include <ctime>
#include <exception>

#include "base/fault.h"
#include "base/os_error.h"
#include "json/writer.h"
#include "logging/console.h"
#include "model/data_file.h"
#include "model/entry_json.h"

namespace orvanta::model {

StoreGuard::StoreGuard(EntryStore& store, std::unique_lock<std::mutex> lock)
    : store_(store), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}

StoreGuard::~StoreGuard() {
  // Runs before lock_ unlocks, so no other holder can see the store half-changed and unmarked.
  if (std::uncaught_exceptions() > exceptions_at_start_) store_.broken_ = true;
}

std::vector<EntryRef>& StoreGuard::entries() { return store_.entries_; }

StoreGuard EntryStore::lock(std::source_location where) {
  std::unique_lock lock(mutex_);
  if (broken_) {
    throw Fault("the entry store lock is broken: an earlier holder failed while holding it", where);
  }
  return StoreGuard(*this, std::move(lock));
}

AppState AppState::new_(std::string data_path) {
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
  StoreGuard guard = entries->lock();
  EntryStore& store = *entries;
  store.save_buffer_.clear();
  write_entries(store.save_buffer_, guard.entries(), json::Style::kPretty);

  std::string kept_as;
  const std::string suffix = store.keep_unreadable_file_ ? unreadable_suffix() : std::string();
  if (int error = replace_file(data_path, store.save_buffer_, suffix, &kept_as)) {
    logging::write_stderr("CRITICAL ERROR: Could not save data.json: " + os_error_text(error) +
                          "\n");
    return;
  }
  if (store.keep_unreadable_file_) {
    store.keep_unreadable_file_ = false;
    if (!kept_as.empty()) {
      logging::write_stderr(
          "orvanta: the data file could not be read at start-up; its old "
          "content was kept as " +
          kept_as + "\n");
    }
  }
  logging::write_stdout("Database saved to " + data_path + "\n");
}

}  // namespace orvanta::model
