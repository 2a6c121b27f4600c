#include "model/app_state.h"

#include <algorithm>
#include <cassert>
#include <ctime>
#include <exception>
#include <string_view>
#include <utility>

#include "base/fault.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "json/writer.h"
#include "logging/console.h"
#include "model/data_file.h"
#include "model/entry_json.h"
#include "model/temp_files.h"

namespace orvanta::model {

StoreGuard::StoreGuard(EntryStore& store, std::unique_lock<std::mutex> lock)
    : store_(store), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}

StoreGuard::~StoreGuard() {
  // Runs before lock_ unlocks, so no other holder can see the store half-changed and unmarked.
  if (std::uncaught_exceptions() > exceptions_at_start_) store_.broken_ = true;
}

const std::vector<EntryRef>& StoreGuard::view() const { return store_.entries_; }

std::vector<EntryRef>& StoreGuard::entries() {
  ++store_.generation_;
  store_.list_body_.reset();
  return store_.entries_;
}

std::uint64_t StoreGuard::generation() const { return store_.generation_; }

const std::shared_ptr<const std::string>& StoreGuard::cached_list() const {
  return store_.list_body_;
}

void StoreGuard::cache_list(std::uint64_t generation, std::shared_ptr<const std::string> body) {
  if (generation == store_.generation_) store_.list_body_ = std::move(body);
}

StoreGuard EntryStore::lock(SourceLocation where) {
  std::unique_lock lock(mutex_);
  if (broken_) {
    throw Fault("the entry store lock is broken: an earlier holder failed while holding it", where);
  }
  return StoreGuard(*this, std::move(lock));
}

AppState AppState::new_(std::string data_path) {
  // What saves of earlier, killed processes left half written goes first; the data file itself
  // is not written.
  remove_stale_temp_files(data_path);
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

// The pretty form of a list: "[", "\n  " before the first element, ",\n  " before every other,
// "\n]" after the last; "[]" when there is none.
constexpr std::string_view kFirstElement = "\n  ";
constexpr std::string_view kNextElement = ",\n  ";
constexpr std::string_view kLastElement = "\n]";

// Appends the text of `entry` as an element of the data file's array: its pretty form one level
// deep.
void append_element_text(std::string& out, const Entry& entry) {
  std::string text;
  json::Writer writer(text, json::Style::kPretty);
  writer.begin_array();
  write_entry(writer, entry);
  assert(std::string_view(text).starts_with(std::string("[") + std::string(kFirstElement)));
  out.append(text, 1 + kFirstElement.size());
}

}  // namespace

// The same bytes as write_entries(..., kPretty), made from the last save's text. Between two
// saves the list changes by appended entries (extended in place), replaced records or removals:
// then the text is made again, each entry found in one walk over the last save's places, looking
// a few ahead for removals, copied from there. An entry not found is written anew, which is
// always right: at worst, after changes the walk cannot follow, entries are written again that
// had a text.
void AppState::update_saved_text(EntryStore& store, const std::vector<EntryRef>& list) {
  std::string& text = store.saved_text_;
  std::vector<EntryStore::SavedPlace>& places = store.saved_places_;
  const bool appended = !places.empty() && list.size() >= places.size() &&
                        std::equal(places.begin(), places.end(), list.begin(),
                                   [](const EntryStore::SavedPlace& place, const EntryRef& entry) {
                                     return place.entry == entry;
                                   });
  if (appended) {
    text.resize(text.size() - kLastElement.size());
    for (std::size_t i = places.size(); i < list.size(); ++i) {
      text += kNextElement;
      const std::size_t begin = text.size();
      append_element_text(text, *list[i]);
      places.push_back({list[i], begin, text.size() - begin});
    }
    text += kLastElement;
    return;
  }

  constexpr std::size_t kLookAhead = 8;
  std::string next;
  next.reserve(text.size());
  std::vector<EntryStore::SavedPlace> next_places;
  next_places.reserve(list.size());
  next += '[';
  std::size_t at = 0;  // the first of the last save's places not taken or passed
  for (const EntryRef& entry : list) {
    next += next_places.empty() ? kFirstElement : kNextElement;
    const std::size_t begin = next.size();
    bool found = false;
    for (std::size_t ahead = 0; ahead <= kLookAhead && at + ahead < places.size(); ++ahead) {
      const EntryStore::SavedPlace& place = places[at + ahead];
      if (place.entry == entry) {
        next.append(text, place.begin, place.size);
        at += ahead + 1;
        found = true;
        break;
      }
    }
    if (!found) append_element_text(next, *entry);
    next_places.push_back({entry, begin, next.size() - begin});
  }
  next += next_places.empty() ? "]" : kLastElement;
  // The places left behind are those of entries no longer stored.
  text = std::move(next);
  places = std::move(next_places);
}

void AppState::save() const {
  // Declared before the guard, so that it closes after the lock is released: closing the
  // replaced file frees its content, work that the next save need not wait for.
  UniqueFd replaced;
  StoreGuard guard = entries->lock();
  EntryStore& store = *entries;
  update_saved_text(store, guard.view());

  std::string kept_as;
  const std::string suffix = store.keep_unreadable_file_ ? unreadable_suffix() : std::string();
  if (int error = replace_file(data_path, store.saved_text_, suffix, &kept_as, &replaced)) {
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
