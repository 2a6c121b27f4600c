#include "http/request.h"

#include "http/internal/ascii.h"

namespace orvanta::http {

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const Header& field : headers) {
    if (internal::equal_ignoring_case(field.name, name)) return field.value;
  }
  return std::nullopt;
}

}  // namespace orvanta::http
