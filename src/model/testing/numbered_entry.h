// Test entries for the model's tests.
#pragma once

#include <string>

#include "json/value.h"
#include "model/stored_entry.h"

namespace orvanta::model::testing {

// A small stored entry titled "entry i", made at second 1,700,000,000 + i.
inline EntryRef numbered(int i) {
  Entry entry;
  entry.id = Uuid::random_v4();
  entry.template_type = "task";
  entry.title = "entry " + std::to_string(i);
  entry.details = JsonText::of(json::Array{json::Value(i), json::Value("x")});
  entry.created_at = Timestamp{1'700'000'000 + i, 0};
  return StoredEntry::make(entry);
}

}  // namespace orvanta::model::testing
