// The reminders of tasks and events: details.remind, a list of durations before the time (see
// duration.h; a whole day counts from 09:00 local time), for each occurrence of a repeat, and
// details.snooze ({"at": TIMESTAMP, "occurrence": TIMESTAMP}), one more reminder at a moment a
// person chose (over once a task is due at a later occurrence). A task that is done has none; a
// task repeating "after done" reminds for the occurrence due alone, the next depending on when it
// is done. The page computes the same.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"
#include "model/entry.h"
#include "remind/local_time.h"

namespace orvanta::remind {

struct Reminder {
  Millis at = 0;          // when it falls due
  Millis occurrence = 0;  // the time it is for (a whole day's local midnight)
  bool all_day = false;
  bool snoozed = false;

  friend bool operator==(const Reminder&, const Reminder&) = default;
};

// At most this many occurrences of one entry are looked at for one span of time.
inline constexpr int kMaxOccurrences = 10'000;

// The reminders of `entry` (its details already read) that fall due after `after`, up to and
// including `until`, in order of time, one for each moment.
std::vector<Reminder> reminders_between(const model::Entry& entry, const json::Value& details,
                                        Millis after, Millis until);

// Whether the details text may hold reminders at all (so that most entries are never read).
bool may_remind(const model::Entry& entry);

// "Due at 15:00", "Starts tomorrow at 09:30", "Due on Fri 18 Jan", "Snoozed: was due at 15:00":
// what a notification says of a reminder of a task or an event, in local time, the days named as
// seen from `now` ("was" for a reminder that falls due after its time).
std::string reminder_text(const model::Entry& entry, const Reminder& reminder, Millis now);

// "<id> <instant>": what tells one reminder from every other, across runs.
std::string reminder_key(const model::Entry& entry, const Reminder& reminder);

}  // namespace orvanta::remind
