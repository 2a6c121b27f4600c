// What sync keeps equal on both stores: the fields of an entry that the API lets a client set
// (template_type only through POST). Not synced: status (POST forces "Active"), created_at (POST
// sets the copy's own) and updated_at, which is each store's entity tag.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/entry.h"
#include "model/uuid.h"

namespace orvanta::sync {

struct Synced {
  std::string template_type;
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  std::optional<std::string> frequency;
  std::optional<model::Timestamp> event_date;
  model::JsonText details;

  friend bool operator==(const Synced&, const Synced&) = default;
};

Synced synced_of(const model::Entry& entry);

// An entry with `id` holding `fields`, as a POST sends it: updated_at null, so that the store's
// copy takes its tag from that store's own clock (created_at and status the server sets).
model::Entry entry_of(const model::Uuid& id, const Synced& fields);

// Sets the fields of `entry` that a PUT replaces (all but template_type) to `fields`.
void fill_fields(const Synced& fields, model::Entry& entry);

// The synced field names, in the order reports list them.
inline constexpr const char* kFieldNames[] = {"title",     "description", "tags",
                                              "frequency", "event_date",  "details"};

// A field's value as JSON, for notes and reports: "title" -> "Buy milk", "event_date" -> null.
json::Value field_value(const Synced& fields, std::string_view name);

struct UuidHash {
  std::size_t operator()(const model::Uuid& id) const {
    std::size_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h);  // random bits already
    return h;
  }
};

}  // namespace orvanta::sync
