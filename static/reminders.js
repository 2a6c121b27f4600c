// The reminders of tasks and events: `details.remind`, a list of durations before the time (see
// durations.js; a whole day counts from 09:00 local time), for each occurrence of a repeat, and
// `details.snooze` ({ at, occurrence }: timestamps), one more reminder at a moment a person chose
// (over once a task is due at a later occurrence).
// A task that is done has none; a task repeating "after done" reminds for the occurrence due
// alone, the next depending on when it is done. orvanta-remind computes the same, to the
// millisecond (tests/fixtures/reminders.json holds the cases both are tested against). No DOM and
// no clock here: callers pass the times they mean (milliseconds since 1970).
import { parseTimestamp } from './dates.js';
import { parseDuration } from './durations.js';
import { dueOf, repeatOf } from './due.js';
import { occurrencesFrom, seriesOf } from './repeats.js';
import { asObject, isDone, isPlainObject } from './templates.js';

// A whole day's reminders count from this hour, local time.
export const WHOLE_DAY_HOUR = 9;
// At most this many occurrences of one entry are looked at for one span of time.
export const MAX_OCCURRENCES = 10000;
const DAY = 86400000;
// Wider than any day's length differs from 24 hours, and than a whole day's 09:00.
const MARGIN = 3 * DAY;

// The reminders an entry asks for: its durations that read, as the page and orvanta-remind read
// them (anything else in the list is kept, and reminds of nothing).
export function offsetsOf(entry) {
  const list = asObject(entry.details).remind;
  if (!Array.isArray(list)) return [];
  return list.map((text) => parseDuration(text)).filter((duration) => !duration.error);
}

const roughLead = ({ negative, days, seconds }) => (negative ? -1 : 1) * (days * DAY + seconds * 1000);

// When a reminder falls due: the occurrence (for a whole day its day at 09:00), then its days back
// in the calendar, then its time back; null beyond a Date's range.
export function reminderAt(occurrence, allDay, { negative, days, seconds }) {
  const sign = negative ? -1 : 1;
  let base = occurrence;
  if (allDay || days) {
    const d = new Date(occurrence);
    base = allDay
      ? new Date(d.getFullYear(), d.getMonth(), d.getDate() - sign * days, WHOLE_DAY_HOUR).getTime()
      : new Date(d.getFullYear(), d.getMonth(), d.getDate() - sign * days, d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()).getTime();
  }
  const at = base - sign * seconds * 1000;
  return Number.isNaN(at) ? null : at;
}

// The reminders of `entry` that fall due after `after`, up to and including `until` (ms): [{ at,
// occurrence (the time it is for; a whole day's local midnight), allDay, snoozed }], in order of
// time, one for each moment.
export function remindersBetween(entry, after, until) {
  const found = [];
  const task = entry.template_type === 'task';
  if ((!task && entry.template_type !== 'event') || (task && isDone(entry))) return found;
  const due = dueOf(entry);
  if (!due) return found;
  const offsets = offsetsOf(entry);
  if (offsets.length) {
    const leads = offsets.map(roughLead);
    const low = after + Math.min(...leads) - MARGIN;
    const high = until + Math.max(...leads) + MARGIN;
    const remind = (occurrence) => {
      for (const offset of offsets) {
        const at = reminderAt(occurrence, due.allDay, offset);
        if (at !== null && at > after && at <= until) found.push({ at, occurrence, allDay: due.allDay, snoozed: false });
      }
    };
    let rule = repeatOf(entry);
    if (rule && task && rule.afterDone) rule = null;
    if ((!rule || task) && due.time >= low && due.time <= high) remind(due.time);
    if (rule) {
      const from = task ? Math.max(low, due.time + 1) : low;
      let count = 0;
      for (const date of occurrencesFrom(seriesOf(rule, due), new Date(from))) {
        const time = date.getTime();
        if (Number.isNaN(time) || time > high || count++ >= MAX_OCCURRENCES) break;
        remind(time);
      }
    }
  }
  const snooze = asObject(entry.details).snooze;
  if (isPlainObject(snooze)) {
    const at = parseTimestamp(snooze.at)?.getTime();
    const occurrence = parseTimestamp(snooze.occurrence)?.getTime() ?? due.time;
    // A task ticked off since it was snoozed is due at a later occurrence: that snooze is over.
    const over = task && occurrence < due.time;
    if (at !== undefined && at > after && at <= until && !over) found.push({ at, occurrence, allDay: due.allDay, snoozed: true });
  }
  found.sort((a, b) => a.at - b.at);
  return found.filter((reminder, i) => i === 0 || reminder.at !== found[i - 1].at);
}

// Whether an entry asks for reminders at all (most do not, and are not looked at further).
export function mayRemind(entry) {
  if (entry.template_type !== 'task' && entry.template_type !== 'event') return false;
  const details = asObject(entry.details);
  return Array.isArray(details.remind) || isPlainObject(details.snooze);
}

// Every reminder of `entries` after `after` up to `until`: [{ entry, reminder, key }] in order of
// time. The key tells one reminder from every other, across pages and reloads ("<id> <instant>",
// as orvanta-remind writes it).
export function remindersDue(entries, after, until) {
  const due = [];
  for (const entry of entries) {
    if (!mayRemind(entry)) continue;
    for (const reminder of remindersBetween(entry, after, until)) due.push({ entry, reminder, key: reminderKey(entry, reminder) });
  }
  return due.sort((a, b) => a.reminder.at - b.reminder.at);
}

export function reminderKey(entry, reminder) {
  return `${entry.id} ${new Date(reminder.at).toISOString()}`;
}
