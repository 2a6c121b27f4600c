// Entry: one user entry, the program's one record type.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "model/timestamp.h"
#include "model/uuid.h"

namespace orvanta::model {

// A JSON value held as its canonical compact text: no white space, the keys of every object in
// ascending byte order and each once, numbers and strings in the forms json::Writer writes. The
// server never looks inside `details`, so this one text serves every output; equal texts are
// equal values.
class JsonText {
 public:
  JsonText() = default;  // null

  // `canonical` must already be canonical compact text (as read_entry and of() make it).
  static JsonText from_canonical(std::string canonical) {
    JsonText text;
    text.text_ = std::move(canonical);
    return text;
  }
  static JsonText of(const json::Value& value);

  const std::string& text() const { return text_; }

  friend bool operator==(const JsonText&, const JsonText&) = default;

 private:
  std::string text_ = "null";
};

// The fields in declaration order, which is also the order their keys are written in. Every
// other place that lists them goes through kEntryFields (entry_fields.h).
struct Entry {
  Uuid id;
  std::string template_type;
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  std::optional<std::string> frequency;
  std::string status;
  std::optional<Timestamp> event_date;
  JsonText details;
  Timestamp created_at;
  std::optional<Timestamp> updated_at;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// The status of an entry whose input names none: "Active".
std::string default_status();

}  // namespace orvanta::model
