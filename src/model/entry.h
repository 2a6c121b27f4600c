// Entry: one user entry, the program's one record type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/timestamp.h"
#include "model/uuid.h"

namespace orvanta::model {

// The fields in declaration order, which is also the order their keys are written in.
struct Entry {
  Uuid id;
  std::string template_type;
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  std::optional<std::string> frequency;
  std::string status;
  std::optional<Timestamp> event_date;
  json::Value details;
  Timestamp created_at;
  std::optional<Timestamp> updated_at;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// The status of an entry whose input names none: "Active".
std::string default_status();

}  // namespace orvanta::model
