/*
 * Moves the synced part of an entry between the stored form and a Synced value, and turns single
 * fields into JSON.
 */
#include "sync/fields.h"

#include "json/reader.h"

namespace orvanta::sync {

Synced synced_of(const model::Entry& entry) {
  return Synced{entry.template_type, entry.title,      entry.description, entry.tags,
                entry.frequency,     entry.event_date, entry.details};
}

void fill_fields(const Synced& fields, model::Entry& entry) {
  entry.title = fields.title;
  entry.description = fields.description;
  entry.tags = fields.tags;
  entry.frequency = fields.frequency;
  entry.event_date = fields.event_date;
  entry.details = fields.details;
}

model::Entry entry_of(const model::Uuid& id, const Synced& fields) {
  model::Entry entry;
  entry.id = id;
  // Set here because fill_fields leaves template_type alone, as a PUT does not replace it.
  entry.template_type = fields.template_type;
  entry.status = model::default_status();
  fill_fields(fields, entry);
  return entry;
}

json::Value field_value(const Synced& fields, std::string_view name) {
  if (name == "title") return fields.title;
  if (name == "description") return fields.description;
  if (name == "tags") {
    json::Array tags;
    for (const auto& tag : fields.tags) tags.emplace_back(tag);
    return tags;
  }
  if (name == "frequency") return fields.frequency ? json::Value(*fields.frequency) : nullptr;
  if (name == "event_date") {
    return fields.event_date ? json::Value(fields.event_date->to_string()) : nullptr;
  }
  // A name that matches none above is taken as details. One level more than the request limit is
  // allowed when parsing, and text that does not parse gives a default Value instead of an error.
  auto details = json::parse(fields.details.text(), json::kRequestDepthLimit + 1);
  return details.ok() ? std::move(details).value() : json::Value();
}

}  // namespace orvanta::sync
