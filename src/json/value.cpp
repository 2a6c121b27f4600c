#include "json/value.h"

#include <algorithm>
#include <string_view>

namespace orvanta::json {

Value::Value(std::int64_t n) {
  if (n < 0) {
    data_ = n;
  } else {
    data_ = static_cast<std::uint64_t>(n);
  }
}

void set_member(Object& object, std::string key, Value value) {
  // std::string_view compares through char_traits<char>, which orders bytes as unsigned char,
  // so "\xff" sorts after "z" whatever the signedness of char.
  auto it = std::lower_bound(
      object.begin(), object.end(), std::string_view(key),
      [](const Member& member, std::string_view k) { return std::string_view(member.first) < k; });
  if (it != object.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    object.emplace(it, std::move(key), std::move(value));
  }
}

}  // namespace orvanta::json
