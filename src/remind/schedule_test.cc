/*
 * Checks the sentence reminder_text() gives for a task or an event: its verb, its tense and how it
 * names the day. Each table row becomes one call with the same `now`, and a CaseTrace carries the
 * row's line and expected text.
 */
#include "remind/schedule.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "base/testing/case_trace.h"
#include "json/reader.h"
#include "remind/repeat.h"

namespace orvanta::remind {
namespace {

// The result is dereferenced unchecked, so `text` must be a timestamp that read_timestamp()
// accepts.
Millis at(const char* text) { return *read_timestamp(json::Value(text)); }

TEST(ReminderText, SaysWhatAndWhenInLocalTimeSeenFromNow) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const Millis now = at("2030-01-16T09:00:00.000Z");  // Wednesday, 10:00 in Berlin
  struct Case {
    int line;
    const char* type;
    const char* occurrence;
    // An all-day occurrence is given as local midnight: 23:00Z on the 17th is 00:00 on Friday the
    // 18th in Berlin.
    bool all_day;
    bool snoozed;
    const char* text;
    // Sets the tense, `now` does not: an occurrence at 08:00Z reads "Was due" with the default,
    // "Due" with 08:00Z here.
    const char* at = "2030-01-16T09:00:00.000Z";  // when it falls due
  };
  const Case cases[] = {
      {__LINE__, "task", "2030-01-16T14:00:00.000Z", false, false, "Due at 15:00"},
      {__LINE__, "event", "2030-01-17T08:30:00.000Z", false, false, "Starts tomorrow at 09:30"},
      {__LINE__, "task", "2030-01-17T23:00:00.000Z", true, false, "Due on Fri 18 Jan"},
      {__LINE__, "task", "2030-01-15T23:00:00.000Z", true, false, "Due today"},
      {__LINE__, "task", "2030-01-14T23:00:00.000Z", true, false, "Was due on Tue 15 Jan"},
      {__LINE__, "task", "2030-01-16T08:00:00.000Z", false, false, "Was due at 09:00"},
      // Told late (the run came after the time): what it was, as the reminder said it.
      {__LINE__, "task", "2030-01-16T08:00:00.000Z", false, false, "Due at 09:00",
       "2030-01-16T08:00:00.000Z"},
      {__LINE__, "event", "2030-01-16T08:00:00.000Z", false, true, "Snoozed: started at 09:00"},
      {__LINE__, "event", "2031-02-03T08:00:00.000Z", false, false,
       "Starts on Mon 3 Feb 2031 at 09:00"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.text);
    model::Entry entry;
    entry.template_type = c.type;
    EXPECT_EQ(reminder_text(entry, {at(c.at), at(c.occurrence), c.all_day, c.snoozed}, now),
              c.text);
  }
}

}  // namespace
}  // namespace orvanta::remind
