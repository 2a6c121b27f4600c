/*
 * Turns filter text into a sorted list of directives and decides from it whether a span or an
 * event passes. parse_filter cuts the text at commas outside field lists, parse_directive reads
 * each piece, and Filter::add puts the result in its place. As the list stays sorted with the most
 * specific directive first, both decision methods walk it from the front and let the first
 * directive that applies decide. A bad piece ends parsing with its error text, and no partly
 * filled filter comes back.
 */
#include "logging/filter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"

namespace orvanta::logging {
namespace {

constexpr std::string_view kLevelError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";
constexpr std::string_view kDirectiveError = "invalid filter directive: ";

template <class T>
int compare(const T& a, const T& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

// Negative when `a` comes first: the more specific directive. Targetless directives sort after
// all others, as an absent target length compares below every present one.
int compare_specificity(const Directive& a, const Directive& b) {
  auto length = [](const Directive& d) {
    return d.target ? std::optional<std::size_t>(d.target->size()) : std::nullopt;
  };
  // The arguments are swapped to sort downwards: with "orvanta::http" as `a` and "orvanta" as `b`,
  // compare(7, 13) gives -1, so the longer target comes first.
  if (int c = compare(length(b), length(a))) return c;
  if (int c = compare(b.fields.size(), a.fields.size())) return c;
  // Comparing the text itself leaves 0 only for equal targets and equal field lists, which is how
  // add recognises a directive to replace.
  if (int c = compare(b.target, a.target)) return c;
  return compare(b.fields, a.fields);
}

// Whether `text` is written as a number: digits, optionally after a "+".
bool is_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// No value means the text is no level; the caller decides whether that is an error or makes the
// text a target.
std::optional<LevelFilter> parse_level(std::string_view text) {
  if (text.empty()) return LevelFilter::kError;
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames = {{
      {"off", LevelFilter::kOff},
      {"error", LevelFilter::kError},
      {"warn", LevelFilter::kWarn},
      {"info", LevelFilter::kInfo},
      {"debug", LevelFilter::kDebug},
      {"trace", LevelFilter::kTrace},
  }};
  for (const auto& [name, level] : kNames) {
    if (equal_ignoring_case(text, name)) return level;
  }
  if (!is_number(text)) return std::nullopt;
  // `value` is at most 5 before each step, so it peaks at 59 and cannot overflow, however many
  // digits follow. Leading zeros are harmless: "005" gives 5.
  unsigned value = 0;
  for (char c : text.substr(text.front() == '+' ? 1 : 0)) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 5) return std::nullopt;  // no number grows back below 6
  }
  return static_cast<LevelFilter>(value);
}

Result<Directive, std::string> directive_error(std::string_view message) {
  return fail(std::string(kDirectiveError) + std::string(message));
}

Result<Directive, std::string> parse_directive(std::string_view piece) {
  Directive directive;
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    if (auto level = parse_level(piece)) {
      directive.level = *level;
    } else if (is_number(piece)) {
      return fail(std::string(kLevelError));  // a level out of range, not a target
    } else {
      // The level stays at the TRACE default of Directive. Brackets are not parsed without "=", so
      // "x[{a}]" is a target as a whole.
      directive.target = std::string(piece);
    }
    return directive;
  }
  // This looks at the whole piece before the field list is cut out, so a "=" inside the list
  // counts too: "x[{a=b}]=info" fails here.
  if (piece.find('=', equals + 1) != std::string_view::npos) {
    return directive_error("too many '=' in filter directive, expected 0 or 1");
  }
  std::string_view target = piece.substr(0, equals);
  const std::size_t open = target.find("[{");
  if (open != std::string_view::npos) {
    std::string_view list = target.substr(open + 2);
    target = target.substr(0, open);
    if (list.find("[{") != std::string_view::npos) {
      return directive_error("too many '[{' in filter directive, expected 0 or 1");
    }
    if (!list.ends_with("}]")) return directive_error("expected fields list to end with '}]'");
    list.remove_suffix(2);
    while (!list.empty()) {
      // Clamping npos to the size lets the last name take the same path as the others. Empty names
      // are dropped: "a,,b" gives "a" and "b".
      const std::size_t comma = std::min(list.find(','), list.size());
      if (comma > 0) directive.fields.emplace_back(list.substr(0, comma));
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
  }
  // An empty target must stay absent: stored as an empty string, "=debug" would not compare equal
  // to a plain "info" and so would not replace it.
  if (!target.empty()) directive.target = std::string(target);
  auto level = parse_level(piece.substr(equals + 1));
  if (!level) return fail(std::string(kLevelError));
  directive.level = *level;
  return directive;
}

// Where the directive at the start of `text` ends: the first "," outside a field list (from
// "[{" to "}]"), else the end of the text.
std::size_t directive_end(std::string_view text) {
  bool in_fields = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_fields && text.substr(i).starts_with("[{")) {
      in_fields = true;
      ++i;
    } else if (in_fields && text.substr(i).starts_with("}]")) {
      in_fields = false;
      ++i;
    } else if (!in_fields && text[i] == ',') {
      return i;
    }
  }
  return text.size();
}

}  // namespace

Filter Filter::default_filter() {
  Filter filter;
  filter.add(Directive{std::nullopt, {}, LevelFilter::kInfo});
  return filter;
}

void Filter::add(Directive directive) {
  auto place = std::lower_bound(
      directives_.begin(), directives_.end(), directive,
      [](const Directive& a, const Directive& b) { return compare_specificity(a, b) < 0; });
  // lower_bound stops at the equal directive if there is one, otherwise where inserting keeps the
  // order that the search itself relies on.
  if (place != directives_.end() && compare_specificity(*place, directive) == 0) {
    *place = std::move(directive);
  } else {
    directives_.insert(place, std::move(directive));
  }
}

LevelFilter Filter::max_level() const {
  LevelFilter most = LevelFilter::kOff;
  for (const Directive& directive : directives_) most = std::max(most, directive.level);
  return most;
}

bool Filter::allows_span(Level level, std::string_view target) const {
  for (const Directive& directive : directives_) {
    if (directive.target && !target.starts_with(*directive.target)) continue;
    return passes(level, directive.level);
  }
  return false;
}

bool Filter::allows_event(Level level, std::string_view target,
                          std::span<const std::string_view> fields) const {
  auto has_field = [fields](const std::string& name) {
    return name == "message" || std::find(fields.begin(), fields.end(), name) != fields.end();
  };
  for (const Directive& directive : directives_) {
    if (directive.target && !target.starts_with(*directive.target)) continue;
    // An empty field list satisfies all_of, so a directive without field names applies to any
    // event its target matches.
    if (!std::all_of(directive.fields.begin(), directive.fields.end(), has_field)) continue;
    return passes(level, directive.level);
  }
  return false;
}

Result<Filter, std::string> parse_filter(std::string_view text) {
  Filter filter;
  for (;;) {
    const std::size_t comma = directive_end(text);
    ORVANTA_TRY_ASSIGN(Directive directive, parse_directive(text.substr(0, comma)));
    filter.add(std::move(directive));
    // Only a missing comma ends the loop. After a trailing one the empty rest is parsed too, so
    // "debug," adds DEBUG and then replaces it with ERROR.
    if (comma == text.size()) return filter;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace orvanta::logging
