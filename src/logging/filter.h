// The console log's filter: an ordered set of directives, parsed from the filter variable's
// text, and the decision whether a span or an event passes. Needs no process-wide state, so the
// parser can be tested and fuzzed on its own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "logging/level.h"

namespace orvanta::logging {

struct Directive {
  std::optional<std::string> target;  // a prefix of the targets it applies to; none: all of them
  std::vector<std::string> fields;    // names an event must all have for it to apply
  LevelFilter level = LevelFilter::kTrace;

  bool operator==(const Directive&) const = default;
};

class Filter {
 public:
  // The empty filter: nothing passes.
  Filter() = default;
  // One directive without target at INFO.
  static Filter default_filter();

  // Puts `directive` in its place, most specific first: with a target before without, longer
  // targets first, more field names first, then by target text and field names. A directive
  // with the same target and field names as one already there replaces it.
  void add(Directive directive);

  const std::vector<Directive>& directives() const { return directives_; }
  // The most verbose level any directive lets through.
  LevelFilter max_level() const;

  // Whether a span passes: the first directive whose target is a prefix of `target` decides by
  // its level; none applying, it does not pass. Field names play no part for spans.
  bool allows_span(Level level, std::string_view target) const;
  // The same for an event, where a directive applies only if each of its field names is among
  // `fields` or is "message" (the field every event has).
  bool allows_event(Level level, std::string_view target,
                    std::span<const std::string_view> fields) const;

 private:
  std::vector<Directive> directives_;
};

// Parses filter text: directives separated by "," (outside a field list); each is
// "target[{field,...}]=level", a level alone, or a target alone (at TRACE). Levels are off, error,
// warn, info, debug and trace in any letter case, the numbers 0 to 5 (optionally with "+") or the
// empty text (ERROR); a number above 5 is an error also without "=", never a target. The error is
// the text the log reports, such as "invalid filter directive: too many '=' in filter directive,
// expected 0 or 1".
Result<Filter, std::string> parse_filter(std::string_view text);

}  // namespace orvanta::logging
