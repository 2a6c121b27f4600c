// The tables shared with the page's tests (tests/fixtures): durations, and the reminders of
// entries in several time zones, which the page's reminders must equal to the millisecond.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "remind/duration.h"
#include "remind/repeat.h"
#include "remind/schedule.h"

namespace orvanta::remind {
namespace {

// A file that cannot be opened gives an empty text, so it shows up as a parse failure under the
// fixture's name.
json::Value read_fixture(const std::string& name) {
  std::ifstream file(std::string(ORVANTA_FIXTURES) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  auto value = json::parse(text.str(), 64);
  EXPECT_TRUE(value.ok()) << name << ": " << (value.ok() ? "" : value.error().detail());
  return value.ok() ? std::move(value).value() : json::Value();
}

// A missing key gives a reference to a static value, so lookups can be chained and the reference
// stays valid after the call.
const json::Value& at(const json::Value& object, std::string_view key) {
  static const json::Value none;
  const json::Value* found = member(object, key);
  return found ? *found : none;
}

// A key that is missing or holds no string reads as "". Optional fields such as a case's zone rely
// on this.
const std::string& text_of(const json::Value& object, std::string_view key) {
  static const std::string none;
  const json::Value& value = at(object, key);
  return value.kind() == json::Value::Kind::kString ? value.as_string() : none;
}

// Unsigned reading is enough for the durations, whose sign is a field of its own.
std::int64_t number_of(const json::Value& object, std::string_view key) {
  return static_cast<std::int64_t>(at(object, key).as_uint());
}

// The process's zone for one case, Berlin again afterwards.
class Zone {
 public:
  // An empty name means Berlin, so a case may leave its zone out.
  explicit Zone(const std::string& zone) { set(zone.empty() ? "Europe/Berlin" : zone); }
  ~Zone() { set("Europe/Berlin"); }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  // tzset must follow setenv: localtime_r need not look at a changed TZ by itself.
  static void set(const std::string& zone) {
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
};

TEST(Fixtures, Durations) {
  const json::Value fixture = read_fixture("durations.json");
  const json::Array& cases = at(fixture, "cases").as_array();
  // Keeps a table that lost its cases from passing with nothing compared.
  ASSERT_GT(cases.size(), 10u);
  for (const json::Value& item : cases) {
    const std::string& text = text_of(item, "text");
    SCOPED_TRACE("\"" + text + "\"");
    const auto duration = parse_duration(text);
    // A case with a "duration" must parse; any other must fail with the message and position under
    // "error".
    if (const json::Value* expected = member(item, "duration")) {
      ASSERT_TRUE(duration.ok()) << duration.error().message;
      // Days and seconds are compared apart, so "P1D" would not pass for "PT24H".
      EXPECT_EQ(*duration,
                (Duration{at(*expected, "negative").as_bool(), number_of(*expected, "days"),
                          number_of(*expected, "seconds")}));
    } else {
      const json::Value& error = at(item, "error");
      ASSERT_FALSE(duration.ok());
      EXPECT_EQ(duration.error(),
                (DurationError{text_of(error, "message"),
                               static_cast<std::size_t>(number_of(error, "position"))}));
    }
  }
}

TEST(Fixtures, Reminders) {
  const json::Value fixture = read_fixture("reminders.json");
  const json::Array& cases = at(fixture, "cases").as_array();
  ASSERT_GT(cases.size(), 20u);
  for (const json::Value& item : cases) {
    SCOPED_TRACE(text_of(item, "name"));
    // Must be a named object made before any local time is computed. Its destructor puts Berlin
    // back at the end of the case, also when an ASSERT leaves the test early.
    const Zone zone(text_of(item, "zone"));
    const json::Value& fields = at(item, "entry");
    model::Entry entry;
    entry.template_type = text_of(fields, "template_type");
    entry.title = "Case";
    auto date = model::parse_timestamp(text_of(fields, "event_date"));
    ASSERT_TRUE(date.ok());
    entry.event_date = *date;
    // The details pass through the entry's text and are parsed back from it, so the entry and the
    // value handed to reminders_between come from the same text.
    entry.details = model::JsonText::of(at(fields, "details"));
    auto details = json::parse(entry.details.text(), 64);
    ASSERT_TRUE(details.ok());

    const auto after = read_timestamp(at(item, "after"));
    const auto until = read_timestamp(at(item, "until"));
    // Both are dereferenced below, so a malformed bound has to end the test here.
    ASSERT_TRUE(after && until);
    std::string found;
    // Writes one line per reminder, so a single comparison covers their number, order, times and
    // snoozed marks, and a failure prints both lists whole.
    for (const Reminder& reminder : reminders_between(entry, *details, *after, *until)) {
      found += iso_text(reminder.at) + " for " + iso_text(reminder.occurrence) +
               (reminder.snoozed ? " snoozed" : "") + "\n";
    }
    std::string expected;
    for (const json::Value& reminder : at(item, "reminders").as_array()) {
      // The presence of the key decides: even "snoozed": false would be expected as snoozed.
      expected += text_of(reminder, "at") + " for " + text_of(reminder, "occurrence") +
                  (member(reminder, "snoozed") ? " snoozed" : "") + "\n";
    }
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace orvanta::remind
