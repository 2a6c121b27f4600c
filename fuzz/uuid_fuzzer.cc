// Reads the input as a UUID text and compares with the accepted forms, matched here on their own:
// 8-4-4-4-12 hexadecimal digits with hyphens, the same in braces or after "urn:uuid:", or 32
// digits without separators, in either letter case.
//
// Checked: the parser accepts exactly those texts; an accepted one holds the digits of the text,
// in order; it is written back as the 36-character lower-case form, which reads back to the same
// UUID; a refusal gives one of the four reasons.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "fuzz/check.h"
#include "model/uuid.h"

namespace {

// The digits of an accepted form, or nullopt.
std::optional<std::string> accepted_digits(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen_place != (text[i] == '-')) return std::nullopt;
      if (!hyphen_place) digits += text[i];
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  for (const char c : digits) {
    if (orvanta::hex_digit_value(c) < 0) return std::nullopt;
  }
  return digits;
}

bool one_of_the_reasons(const std::string& reason) {
  return reason.starts_with(
             "invalid character: expected an optional prefix of `urn:uuid:` followed by "
             "[0-9a-fA-F-], found `") ||
         reason.starts_with("invalid length: expected length 32 for simple format, found ") ||
         reason.starts_with("invalid group count: expected 5, found ") ||
         reason.starts_with("invalid group length in group ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanta;
  using fuzz::check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto uuid = model::parse_uuid(text);
  const auto digits = accepted_digits(text);
  check(uuid.ok() == digits.has_value());
  if (!uuid.ok()) {
    check(one_of_the_reasons(uuid.error()));
    return 0;
  }
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_digit_value((*digits)[2 * i]);
    const int low = hex_digit_value((*digits)[2 * i + 1]);
    check(uuid->bytes[i] == high * 16 + low);
  }
  const std::string canonical = uuid->to_string();
  check(canonical.size() == 36);
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = canonical[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    check(hyphen_place ? c == '-' : is_ascii_digit(c) || (c >= 'a' && c <= 'f'));
  }
  auto again = model::parse_uuid(canonical);
  check(again.ok() && *again == *uuid);
  return 0;
}
