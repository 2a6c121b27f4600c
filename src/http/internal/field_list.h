// Comma-separated field values of HTTP/1 (Connection, Transfer-Encoding), for ASCII text only.
#pragma once

#include <string_view>

#include "base/ascii.h"

namespace orvanta::http::internal {

// Calls `each` with every element of a comma-separated list, blanks around it removed; empty
// elements are skipped, as the list grammar allows them.
template <class Each>
constexpr void for_each_list_element(std::string_view list, Each each) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view element = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!element.empty() && is_ascii_blank(element.front())) element.remove_prefix(1);
    while (!element.empty() && is_ascii_blank(element.back())) element.remove_suffix(1);
    if (!element.empty()) each(element);
  }
}

// Whether the comma-separated `list` holds `token` (case-blind).
constexpr bool list_contains(std::string_view list, std::string_view token) {
  bool found = false;
  for_each_list_element(list, [&](std::string_view element) {
    if (equal_ignoring_case(element, token)) found = true;
  });
  return found;
}

}  // namespace orvanta::http::internal
