// Parses log filter texts. Checked: a failure is one of the known error texts; an accepted
// filter keeps its directives in the documented order (targets before none, longer targets
// first, more field names first) with no two of the same target and field names; parsing the
// same text again gives the same filter; a directive for exactly a target decides for it before
// any directive without a target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "logging/filter.h"

namespace orvanta::logging {
namespace {

using fuzz::check;

bool known_error(std::string_view text) {
  return text == "invalid filter directive: too many '=' in filter directive, expected 0 or 1" ||
         text == "invalid filter directive: too many '[{' in filter directive, expected 0 or 1" ||
         text == "invalid filter directive: expected fields list to end with '}]'" ||
         text ==
             "error parsing level filter: expected one of \"off\", \"error\", \"warn\", "
             "\"info\", \"debug\", \"trace\", or a number 0-5";
}

// Whether `a` may stand before `b`.
bool in_order(const Directive& a, const Directive& b) {
  if (a.target.has_value() != b.target.has_value()) return a.target.has_value();
  if (a.target && a.target->size() != b.target->size()) {
    return a.target->size() > b.target->size();
  }
  return a.fields.size() >= b.fields.size();  // the texts decide the rest
}

void run(std::string_view text) {
  Result<Filter, std::string> parsed = parse_filter(text);
  if (!parsed) {
    check(known_error(parsed.error()));
    check(!parse_filter(text).ok());
    return;
  }
  const std::vector<Directive>& directives = parsed->directives();
  for (std::size_t i = 0; i < directives.size(); ++i) {
    for (std::size_t j = i + 1; j < directives.size(); ++j) {
      check(in_order(directives[i], directives[j]));
      check(!(directives[i].target == directives[j].target &&
              directives[i].fields == directives[j].fields));
    }
  }
  Result<Filter, std::string> again = parse_filter(text);
  check(again.ok() && again->directives() == directives);
  // A directive with a target and no field names decides for that target, whatever follows.
  for (const Directive& directive : directives) {
    if (!directive.target || !directive.fields.empty()) continue;
    const bool passes = parsed->allows_span(Level::kError, *directive.target);
    bool expected = false;
    for (const Directive& first : directives) {
      if (first.target && !directive.target->starts_with(*first.target)) continue;
      expected = first.level != LevelFilter::kOff;
      break;
    }
    check(passes == expected);
  }
}

}  // namespace
}  // namespace orvanta::logging

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvanta::logging::run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
