// The entry store's record: an entry as its compact JSON text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/entry.h"

namespace orvanta::model {

// Immutable once stored: a change replaces the record, so that readers can hold a list of
// records after the store lock is released. The compact text is the one copy of the entry's
// content: the list, the data file and every answer are made from it. `id` and `created_at` are
// what the store itself looks at.
struct StoredEntry {
  Uuid id;
  Timestamp created_at;
  std::string text;

  static std::shared_ptr<const StoredEntry> make(const Entry& entry);
  // The entry read back from `text`.
  Entry entry() const;
  // The text that tells this version of the entry from the ones before it: its `updated_at`
  // text as the list writes it, or its `created_at` text while `updated_at` is null. A view
  // into `text`.
  std::string_view version() const;
};

using EntryRef = std::shared_ptr<const StoredEntry>;
using EntryList = std::vector<EntryRef>;

}  // namespace orvanta::model
