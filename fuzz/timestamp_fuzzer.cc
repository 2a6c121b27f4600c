// Reads the input as a timestamp text.
//
// Checked: an accepted timestamp is written back in the canonical form (a four-digit year, or a
// sign and at least four digits outside 0 to 9999; "T"; 0, 3, 6 or 9 fraction digits; "Z"), which
// reads back to the same instant and writes back to the same text; white space after the text
// changes nothing; a refusal gives one of the four messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "fuzz/check.h"
#include "model/timestamp.h"

namespace {

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!orvanta::is_ascii_digit(c)) return false;
  }
  return !text.empty();
}

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z", the year possibly signed and longer.
bool canonical_form(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  const auto dash = text.find('-');
  if (dash == std::string_view::npos || dash < 4 || !all_digits(text.substr(0, dash))) {
    return false;
  }
  text.remove_prefix(dash);
  // "-MM-DDTHH:MM:SS"
  if (text.size() < 16 || text[0] != '-' || text[3] != '-' || text[6] != 'T' || text[9] != ':' ||
      text[12] != ':') {
    return false;
  }
  for (const std::size_t at : {1U, 4U, 7U, 10U, 13U}) {
    if (!all_digits(text.substr(at, 2))) return false;
  }
  text.remove_prefix(15);
  if (text.starts_with('.')) {
    const auto fraction = text.substr(1, text.size() - 2);
    if (!all_digits(fraction) ||
        (fraction.size() != 3 && fraction.size() != 6 && fraction.size() != 9)) {
      return false;
    }
    text.remove_prefix(1 + fraction.size());
  }
  return text == "Z";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanta;
  using fuzz::check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto timestamp = model::parse_timestamp(text);
  if (!timestamp.ok()) {
    const std::string& message = timestamp.error();
    check(message == "premature end of input" || message == "input contains invalid characters" ||
          message == "trailing input" || message == "input is out of range");
    return 0;
  }
  const std::string canonical = timestamp->to_string();
  check(canonical_form(canonical));
  auto again = model::parse_timestamp(canonical);
  check(again.ok() && *again == *timestamp);
  check(again->to_string() == canonical);
  auto padded = model::parse_timestamp(std::string(text) + " \t");
  check(padded.ok() && *padded == *timestamp);
  return 0;
}
