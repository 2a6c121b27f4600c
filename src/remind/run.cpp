/*
 * Turns the span between the last recorded run and now into notification commands, each at least
 * once. The journal is opened first and supplies the span's start; the listed entries are then
 * expanded into reminders in order of time, and each one not yet in the journal is told and then
 * remembered. The start moves forward only when nothing failed, so a failed run leaves the same
 * span to be gone over again, with the remembered keys holding back what was already told.
 */
#include "remind/run.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "client/entries.h"
#include "json/reader.h"
#include "remind/journal.h"
#include "remind/notify.h"
#include "remind/schedule.h"

namespace orvanta::remind {
namespace {

void say(const std::string& line) { std::fprintf(stderr, "orvanta-remind: %s\n", line.c_str()); }

Millis clock_now() { return millis_of(model::Timestamp::now()); }

// Borrows its entry from the list given to due_between, so that list must outlive it and stay
// unchanged.
struct Due {
  const model::Entry* entry;
  Reminder reminder;
};

// Every reminder of the list after `after` up to `until`, in order of time.
std::vector<Due> due_between(const std::vector<model::Entry>& entries, Millis after, Millis until) {
  std::vector<Due> due;
  for (const model::Entry& entry : entries) {
    if (!may_remind(entry)) continue;
    auto details = json::parse(entry.details.text(), json::kRequestDepthLimit + 1);
    // Details that do not parse cost only this entry its reminders.
    if (!details.ok()) continue;
    for (const Reminder& reminder : reminders_between(entry, *details, after, until)) {
      due.push_back({&entry, reminder});
    }
  }
  // Stable, so entries due at the same moment keep the list's order.
  std::stable_sort(due.begin(), due.end(),
                   [](const Due& a, const Due& b) { return a.reminder.at < b.reminder.at; });
  return due;
}

}  // namespace

ExitStatus run(const RunOptions& options) {
  auto journal = Journal::open(options.state_directory, options.url, std::chrono::seconds(30));
  if (!journal.ok()) {
    say(journal.error());
    return kUnreachable;
  }
  client::EntriesClient client(options.url, options.timeout);
  auto listed = client.list();
  if (!listed.ok()) {
    say("cannot read the entries: " + listed.error().message);
    return kUnreachable;
  }
  // Read once, as both the end of this span and the start of the next, so successive spans neither
  // overlap nor leave a gap.
  const Millis now = options.now.value_or(clock_now());
  const std::optional<Millis> since = journal->since();
  if (!since) {
    // The first run: what fell due before it is not this run's to tell.
    if (auto started = journal->start_from(now); !started.ok()) {
      say(started.error());
      return kUnreachable;
    }
    if (options.verbose) say("first run: reminders from " + iso_text(now) + " on");
    return kDone;
  }
  // A clock set back: nothing more falls due until it passes the last run again.
  if (now <= *since) return kDone;

  long notified = 0;
  std::size_t failed = 0;
  for (const Due& due : due_between(*listed, *since, now)) {
    const std::string key = reminder_key(*due.entry, due.reminder);
    if (journal->notified(key)) continue;
    const std::string text = reminder_text(*due.entry, due.reminder, now);
    if (auto told = notify(options.notify_command, due.entry->title, text, options.timeout);
        !told.ok()) {
      say("could not notify “" + due.entry->title + "”: " + told.error());
      ++failed;
      continue;
    }
    // A kill here leaves the reminder told but not remembered, so the next run tells it again:
    // repeated rather than lost.
    if (options.kill_after > 0 && ++notified >= options.kill_after) ::raise(SIGKILL);
    if (options.verbose) say("notified “" + due.entry->title + "”: " + text);
    if (auto kept = journal->remember(key); !kept.ok()) {
      say(kept.error());
      return kUnreachable;
    }
  }
  if (failed > 0) {
    say(failed == 1
            ? std::string("1 reminder not notified; the next run tries it again")
            : std::to_string(failed) + " reminders not notified; the next run tries them again");
    // Returns before start_from, which keeps the old start and so brings the failed reminders back
    // into the next span.
    return kNotNotified;
  }
  if (auto recorded = journal->start_from(now); !recorded.ok()) {
    say(recorded.error());
    return kUnreachable;
  }
  return kDone;
}

}  // namespace orvanta::remind
