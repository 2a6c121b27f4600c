// Merging two sides' values of one entry against the last value both agreed on: a field changed
// on one side only takes that side's value; one changed on both to different values keeps A's
// and is reported as a conflict. `details` is merged key by key; `tags`, and the `checkins` and
// `completions` lists in `details`, are merged as sets (an element added on either side is added,
// one removed on either side is removed), which never conflicts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "sync/fields.h"

namespace orvanta::sync {

// A field, or a key of `details`, changed on both sides to different values.
struct FieldConflict {
  std::string field;                 // "title", "details.place"
  std::optional<json::Value> kept;   // A's value; nullopt: A has no such key
  std::optional<json::Value> other;  // B's value

  friend bool operator==(const FieldConflict&, const FieldConflict&) = default;
};

struct Merged {
  Synced value;
  std::vector<FieldConflict> conflicts;
  std::vector<std::string> from_b;  // the fields (or details keys) that took B's value
};

// `base`: the value both sides last agreed on, or null for an id new on both sides (then every
// difference is a change on both). The sides' template_type must be equal; A's is kept.
Merged merge(const Synced* base, const Synced& a, const Synced& b);

}  // namespace orvanta::sync
