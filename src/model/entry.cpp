/*
 * Makes canonical text from a JSON value by writing it compactly, and supplies the default status.
 */
#include "model/entry.h"

#include "json/writer.h"

namespace orvanta::model {

JsonText JsonText::of(const json::Value& value) {
  std::string text;
  json::write(text, value, json::Style::kCompact);
  return from_canonical(std::move(text));
}

std::string default_status() { return "Active"; }

}  // namespace orvanta::model
