/*
 * Finds header fields by a linear scan per lookup, without an index.
 */
#include "http/request.h"

#include "base/ascii.h"

namespace orvanta::http {

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const Header& field : headers) {
    // A present field with an empty value returns an empty view, not nullopt.
    if (equal_ignoring_case(field.name, name)) return field.value;
  }
  return std::nullopt;
}

}  // namespace orvanta::http
