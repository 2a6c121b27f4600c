/*
 * Works out which reminders of a task or event fall inside a span of time, and how each is worded
 * and identified. Entries pass a cheap text test before their details are parsed; then a widened
 * window picks the occurrences worth looking at, and the exact moment of each reminder decides
 * whether it counts. A snooze is added on its own path, and the merged result is sorted and cut to
 * one reminder for each moment, which the key relies on.
 */
#include "remind/schedule.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "remind/duration.h"
#include "remind/repeat.h"

namespace orvanta::remind {
namespace {

// A whole day's reminders count from this hour, local time.
constexpr int kWholeDayHour = 9;
// Wider than any day's length differs from 24 hours, and than a whole day's 09:00.
constexpr Millis kMargin = 3 * kDayMillis;

// Only the boolean true counts; a missing value or the string "true" leaves the task open.
bool is_done(const json::Value& details) {
  const json::Value* done = member(details, "done");
  return done != nullptr && done->kind() == json::Value::Kind::kBool && done->as_bool();
}

// Items that are not readable durations are dropped and the rest kept in order; anything but an
// array gives no offsets.
std::vector<Duration> offsets_of(const json::Value& details) {
  std::vector<Duration> offsets;
  const json::Value* list = member(details, "remind");
  if (list == nullptr || list->kind() != json::Value::Kind::kArray) return offsets;
  for (const json::Value& item : list->as_array()) {
    if (item.kind() != json::Value::Kind::kString) continue;
    if (auto duration = parse_duration(item.as_string()); duration.ok()) {
      offsets.push_back(*duration);
    }
  }
  return offsets;
}

// Roughly how long before its occurrence a reminder falls (negative: after).
Millis rough_lead(const Duration& offset) {
  // Takes each day as 24 hours, which is good enough for choosing a window but not for the
  // reminder's moment; reminder_at works that out by the calendar.
  const Millis lead = offset.days * kDayMillis + offset.seconds * 1000;
  return offset.negative ? -lead : lead;
}

// The moment a reminder falls due: the occurrence (for a whole day its day at 09:00), then its
// days back in the calendar, then its time back.
std::optional<Millis> reminder_at(Millis occurrence, bool all_day, const Duration& offset) {
  const int sign = offset.negative ? -1 : 1;
  const LocalFields f = local_fields(occurrence);
  std::optional<Millis> base = occurrence;
  // Days go back by date and keep the clock time: one day before 15:00 on 10 March is 15:00 on 9
  // March, even if the clocks changed between. A timed occurrence with no days skips this, so two
  // hours before means two elapsed hours. For a whole day on the 10th, "2 hours" gives 07:00 that
  // day. The month is passed counting from 0, while the fields count from 1.
  if (all_day || offset.days != 0) {
    base = local_instant(f.year, f.month - 1, f.day - sign * offset.days,
                         all_day ? kWholeDayHour : f.hour, all_day ? 0 : f.minute,
                         all_day ? 0 : f.second, all_day ? 0 : f.millisecond);
  }
  if (!base) return std::nullopt;
  const Millis at = *base - sign * offset.seconds * 1000;
  if (at > kMaxMillis || at < -kMaxMillis) return std::nullopt;
  return at;
}

}  // namespace

// May say yes wrongly, since the word can stand anywhere in the text; reminders_between makes the
// real decision.
bool may_remind(const model::Entry& entry) {
  if (entry.template_type != "task" && entry.template_type != "event") return false;
  const std::string& text = entry.details.text();
  return text.find("\"remind\"") != std::string::npos ||
         text.find("\"snooze\"") != std::string::npos;
}

std::vector<Reminder> reminders_between(const model::Entry& entry, const json::Value& details,
                                        Millis after, Millis until) {
  std::vector<Reminder> found;
  const bool task = entry.template_type == "task";
  if ((!task && entry.template_type != "event") || (task && is_done(details))) return found;
  const std::optional<Due> due = due_of(entry, details);
  if (!due) return found;

  const std::vector<Duration> offsets = offsets_of(details);
  if (!offsets.empty()) {
    Millis least = rough_lead(offsets.front());
    Millis most = least;
    for (const Duration& offset : offsets) {
      least = std::min(least, rough_lead(offset));
      most = std::max(most, rough_lead(offset));
    }
    // An occurrence lies its lead after its reminder, so the window runs from the smallest lead to
    // the largest. With offsets of 1 hour and 2 days it spans after + 1 hour - 3 days to until + 2
    // days + 3 days.
    const Millis low = after + least - kMargin;
    const Millis high = until + most + kMargin;
    const auto remind = [&](Millis occurrence) {
      for (const Duration& offset : offsets) {
        const std::optional<Millis> at = reminder_at(occurrence, due->all_day, offset);
        // Open at the start and closed at the end, so a reminder exactly on the border of two
        // spans belongs to the earlier one alone.
        if (at && *at > after && *at <= until) {
          found.push_back({*at, occurrence, due->all_day, false});
        }
      }
    };
    std::optional<Rule> rule = repeat_of(entry, details);
    if (rule && task && rule->after_done) rule.reset();
    // A task's own date is the occurrence now due, so it is handled apart from the series; a
    // repeating event takes all its occurrences from the series.
    if (!rule || task) {
      if (due->date >= low && due->date <= high) remind(due->date);
    }
    if (rule) {
      const Series series = series_of(*rule, *due);
      // Starts 1 ms past a task's date so that date is not reminded twice. Occurrences keeps a
      // reference to the series, which must outlive it.
      Occurrences occurrences(series, task ? std::max(low, due->date + 1) : low);
      for (int count = 0; count < kMaxOccurrences; ++count) {
        const std::optional<Millis> occurrence = occurrences.next();
        if (!occurrence || *occurrence > high) break;
        remind(*occurrence);
      }
    }
  }

  if (const json::Value* snooze = member(details, "snooze")) {
    const json::Value* at_value = member(*snooze, "at");
    const json::Value* of = member(*snooze, "occurrence");
    // A missing or unreadable moment becomes the span's start, which the test below excludes, so
    // no snooze is added.
    const Millis at = at_value ? read_timestamp(*at_value).value_or(after) : after;
    const Millis occurrence = of ? read_timestamp(*of).value_or(due->date) : due->date;
    // A task ticked off since it was snoozed is due at a later occurrence: that snooze is over.
    const bool over = task && occurrence < due->date;
    if (at > after && at <= until && !over) found.push_back({at, occurrence, due->all_day, true});
  }

  // Sorting must come first, as unique compares neighbours only. Being stable, it lets the first
  // one found win: an ordinary reminder over a snooze at the same moment, and for a daily repeat
  // with offsets of 0 and 1 day, the occurrence due now over tomorrow's.
  std::stable_sort(found.begin(), found.end(),
                   [](const Reminder& a, const Reminder& b) { return a.at < b.at; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Reminder& a, const Reminder& b) { return a.at == b.at; }),
              found.end());
  return found;
}

std::string reminder_text(const model::Entry& entry, const Reminder& reminder, Millis now) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const bool task = entry.template_type == "task";
  const LocalFields when = local_fields(reminder.occurrence);
  const LocalFields today = local_fields(now);
  // Asks for the next local midnight instead of adding 24 hours, since a day may be shorter or
  // longer when the clocks change.
  const std::optional<Millis> midnight = local_instant(today.year, today.month - 1, today.day + 1);
  const LocalFields tomorrow = local_fields(midnight.value_or(now));
  const auto same_day = [&](const LocalFields& a) {
    return a.year == when.year && a.month == when.month && a.day == when.day;
  };
  // Past its time when it falls due (a reminder after the time, a snooze): "was due", "started".
  const LocalFields due = local_fields(reminder.at);
  // A whole day is compared by date, as numbers like 20300116: its occurrence is midnight, so
  // comparing moments would call a 09:00 reminder on the day itself late.
  const bool passed = reminder.all_day ? (when.year * 10000 + when.month * 100 + when.day) <
                                             (due.year * 10000 + due.month * 100 + due.day)
                                       : reminder.occurrence < reminder.at;
  std::string text = passed ? (task ? "was due" : "started") : (task ? "due" : "starts");
  if (reminder.snoozed) {
    text.insert(0, "Snoozed: ");
  } else {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  char buffer[64];
  if (same_day(today)) {
    // A timed occurrence today gets no day word, leaving just "Due at 15:00".
    text += reminder.all_day ? " today" : "";
  } else if (same_day(tomorrow)) {
    text += " tomorrow";
  } else {
    std::snprintf(buffer, sizeof buffer, " on %s %d %s", kWeekdays[when.weekday], when.day,
                  kMonths[when.month - 1]);
    text += buffer;
    if (when.year != today.year) {
      text += ' ';
      text += std::to_string(when.year);
    }
  }
  if (!reminder.all_day) {
    std::snprintf(buffer, sizeof buffer, " at %02d:%02d", when.hour, when.minute);
    text += buffer;
  }
  return text;
}

// Leaves out the occurrence and the wording, so an entry has one key for each moment; a reminder
// moved to another time gets a new key and is told again.
std::string reminder_key(const model::Entry& entry, const Reminder& reminder) {
  return entry.id.to_string() + " " + iso_text(reminder.at);
}

}  // namespace orvanta::remind
