// When an entry is due or takes place: its date read once per copy (at a time, or for a whole day
// named by `details.all_day`), its end (`details.end`), whether an open task is overdue, the words
// a person reads for it ("Overdue", "Today", "Tomorrow, 3:00 PM", "Sat, Jan 19, 10:00 PM – Sun,
// Jan 20, 3:00 AM"), its repeat, and the days it shows on in a range of days: every day an event
// covers, and the occurrences of a repeat after the one due. No DOM and no clock here: callers
// pass the time they mean (a render's context: { now, today, tomorrow }).
import {
  dateOfDay,
  dayKey,
  dayOfAllDay,
  daysBetween,
  formatDay,
  formatDayTime,
  formatTime,
  isDayKey,
  parseTimestamp,
  startOfDay,
  utcDayStart,
} from './dates.js';
import { firstAfter, firstAfterDay, occurrencesFrom, readRepeat, seriesOf } from './repeats.js';
import { asObject, isDone } from './templates.js';

const HOUR = 3600000;

// The day of a whole-day entry. `details.all_day` names it ("2030-01-20"), the same day in every
// time zone; event_date holds the writer's midnight starting it, for sorting and other clients.
// An event_date more than a day from that day was moved by a client that does not know the key:
// the date is read as `true` then. `true` (written by older pages) is the midnight nearest to
// event_date, the same day for a reader up to twelve hours from the writer.
function wholeDay(allDay, stamp) {
  if (isDayKey(allDay)) {
    const start = utcDayStart(allDay);
    if (stamp.getTime() >= start - 14 * HOUR && stamp.getTime() <= start + 12 * HOUR) return allDay;
  }
  return dayKey(dayOfAllDay(stamp));
}

// An entry's date, read once per copy: null without one, else { date (a Date: the time, or the
// local midnight starting the day for a whole day), allDay, day ("YYYY-MM-DD", local), time (ms),
// end (a Date after `date`, or null: for a whole day the midnight after its last day), last (the
// last day it covers) }.
const dues = new WeakMap();

export function dueOf(entry) {
  let due = dues.get(entry);
  if (due === undefined) {
    due = readDue(entry);
    dues.set(entry, due);
  }
  return due;
}

function readDue(entry) {
  const stamp = parseTimestamp(entry.event_date);
  if (!stamp) return null;
  const details = asObject(entry.details);
  const allDay = details.all_day === true || isDayKey(details.all_day);
  const date = allDay ? dateOfDay(wholeDay(details.all_day, stamp)) : stamp;
  return withEnd({ date, allDay, day: dayKey(date), time: date.getTime() }, readEnd(details.end, date, allDay));
}

// `details.end`: a timestamp after the start, or for a whole day its last day ("2030-01-20", on
// or after the first). A day given to an entry with a time ends when that day does; a timestamp
// given to a whole day ends on its day. Anything else is no end.
function readEnd(end, date, allDay) {
  let result = null;
  if (isDayKey(end)) result = startOfDay(dateOfDay(end), 1);
  else {
    const stamp = parseTimestamp(end);
    if (stamp) result = allDay ? startOfDay(dayOfAllDay(stamp), 1) : stamp;
  }
  return result && result > date ? result : null;
}

// A start with an end: the last day it covers (an end at midnight does not cover the day it
// starts).
function withEnd(due, end) {
  const last = end ? dayKey(new Date(end.getTime() - 1)) : due.day;
  return { ...due, end, last: last < due.day ? due.day : last };
}

// Today and tomorrow as day keys, and the time, for the texts and groups below.
export function dayContext(now) {
  return { now, today: dayKey(now), tomorrow: dayKey(startOfDay(now, 1)) };
}

// An open task past its due time (for a whole day: once that day is over).
export function isOverdue(entry, { now, today }) {
  if (entry.template_type !== 'task' || isDone(entry)) return false;
  const due = dueOf(entry);
  if (!due) return false;
  return due.allDay ? due.day < today : due.time < now.getTime();
}

// ---- Repeats

// The rule of a repeating task or event, or null when it has none, one this page cannot read,
// or (a task) completions it could not add to (anything but a list).
export function repeatOf(entry) {
  if (entry.template_type !== 'task' && entry.template_type !== 'event') return null;
  const { repeat, completions, missed } = asObject(entry.details);
  if (entry.template_type === 'task' && !(completions === undefined || Array.isArray(completions))) return null;
  if (missed !== undefined && !Array.isArray(missed)) return null;
  return readRepeat(repeat);
}

// The series of an entry that repeats and has a date (a task done for good has none), or null.
export function seriesOfEntry(entry) {
  const rule = repeatOf(entry);
  const due = rule && dueOf(entry);
  if (!due || isDone(entry)) return null;
  return seriesOf(rule, due);
}

// ---- The occurrences shown

// One occurrence of an entry: { entry, date, end, allDay, day, last, repeat (a later occurrence
// of a series, not the one the entry is due or dated at) }.
function occurrence(entry, due, date, repeat) {
  if (!repeat) return { entry, ...due, repeat };
  const end = due.end ? new Date(date.getTime() + (due.end - due.date)) : null;
  // A whole day's length in days, not in hours (a day of 23 or 25 hours).
  const wholeEnd = due.end && due.allDay ? startOfDay(date, daysBetween(due.date, due.end)) : end;
  return { entry, ...withEnd({ date, allDay: due.allDay, day: dayKey(date), time: date.getTime() }, wholeEnd), repeat };
}

// The occurrences of an entry that cover a day from `from` to before `to` (local midnights): the
// one it is dated at and, for a series, the later ones. A task's later occurrences are those after
// the one ticking it off would leave due (after today when it is overdue); a repeating event's
// are all those of its series, the one on its date unmarked.
export function occurrencesIn(entry, from, to, context, limit = 400) {
  const due = dueOf(entry);
  if (!due) return [];
  const list = [];
  const [fromDay, toDay] = [dayKey(from), dayKey(to)];
  const covers = (item) => item.day < toDay && item.last >= fromDay;
  const own = occurrence(entry, due, due.date, false);
  const series = seriesOfEntry(entry);
  if (!series) return covers(own) ? [own] : [];
  const span = due.end ? due.end - due.date : 0;
  let after;
  if (entry.template_type === 'task') {
    if (covers(own)) list.push(own);
    after = isOverdue(entry, context) ? firstAfterDay(series, context.now) : firstAfter(series, due.date);
  } else {
    // An event's occurrences that end on or after `from`.
    after = firstAfter(series, new Date(from.getTime() - span - 1));
  }
  if (!after) return list;
  for (const date of occurrencesFrom(series, after)) {
    if (date >= to || list.length >= limit) break;
    const repeat = entry.template_type === 'task' || date.getTime() !== due.time;
    const item = repeat ? occurrence(entry, due, date, true) : own;
    if (covers(item)) list.push(item);
  }
  return list;
}

// The occurrence a list shows for an entry: its date, or for a repeating event the first of its
// occurrences not over yet (today's or later).
function currentOccurrence(entry, context) {
  const due = dueOf(entry);
  if (!due) return null;
  if (entry.template_type !== 'event' || due.last >= context.today) return occurrence(entry, due, due.date, false);
  const series = seriesOfEntry(entry);
  if (!series) return occurrence(entry, due, due.date, false);
  const today = dateOfDay(context.today);
  return occurrencesIn(entry, today, startOfDay(today, 3660), context, 1)[0] ?? occurrence(entry, due, due.date, false);
}

// Where entries stand today, for the list's default order: a function of an entry giving null or
// { where, time }: where 'overdue' (an open task past due, or one ticked off today that was: it
// keeps its place until tomorrow) or 'today' (dated today, or a repeating event's occurrence
// today; a task done before today is neither), time what orders them. A date text after the day
// after tomorrow (UTC) is neither, without reading it. Each copy's standing is kept per context
// (a render's, the same for a minute), so that a change reads again only the entry it changed.
const standings = new WeakMap(); // context -> WeakMap(entry -> standing)

export function standingOn(context) {
  let kept = standings.get(context);
  if (!kept) standings.set(context, (kept = new WeakMap()));
  const later = new Date(startOfDay(context.now, 2).getTime() + 14 * HOUR).toISOString();
  const read = (entry) => {
    const text = entry.event_date;
    if (typeof text !== 'string' || (text >= later && /^\d{4}-/.test(text) && entry.template_type !== 'event')) return null;
    const due = dueOf(entry);
    if (!due) return null;
    if (isDone(entry) && (entry.template_type !== 'task' || !doneOn(entry, context.today))) return null;
    const past = due.allDay ? due.day < context.today : due.time < context.now.getTime();
    if (entry.template_type === 'task' && past) return { where: 'overdue', time: due.time };
    const shown = entry.template_type === 'event' ? currentOccurrence(entry, context) : due;
    return shown.day <= context.today && shown.last >= context.today ? { where: 'today', time: shown.time } : null;
  };
  return (entry) => {
    let standing = kept.get(entry);
    if (standing === undefined) kept.set(entry, (standing = read(entry)));
    return standing;
  };
}

function doneOn(entry, day) {
  const stamp = parseTimestamp(asObject(entry.details).done_at);
  return stamp !== null && dayKey(stamp) === day;
}

// ---- Words

const rangeFormats = new Map();
function rangeFormat(options) {
  const key = JSON.stringify(options);
  let made = rangeFormats.get(key);
  if (!made) rangeFormats.set(key, (made = new Intl.DateTimeFormat(undefined, options)));
  return made;
}

const SHORT_DAY = { weekday: 'short', day: 'numeric', month: 'short' };
const TIME = { hour: 'numeric', minute: '2-digit' };

// An occurrence's date in words: "Today", "Tomorrow, 3:00 PM", "Fri, Jan 18" (a whole day),
// "Fri, Jan 18, 2031, 3:00 PM"; with an end "Fri, Jan 18, 10:00 – 11:00 AM", "Sat, Jan 19,
// 10:00 PM – Sun, Jan 20, 3:00 AM", "Fri, Jan 18 – Sun, Jan 20".
export function occurrenceText({ date, allDay, day, end, last }, context) {
  const year = date.getFullYear() !== context.now.getFullYear() || (end && end.getFullYear() !== context.now.getFullYear()) ? { year: 'numeric' } : {};
  const named = day === context.today ? 'Today' : day === context.tomorrow ? 'Tomorrow' : null;
  if (!end || (allDay && last === day)) {
    if (named) return allDay ? named : `${named}, ${formatTime(date)}`;
    return allDay ? formatDay(date, context.now) : formatDayTime(date, context.now);
  }
  if (allDay) return rangeFormat({ ...SHORT_DAY, ...year }).formatRange(date, dateOfDay(last));
  if (last === day && named) return `${named}, ${rangeFormat(TIME).formatRange(date, end)}`;
  return rangeFormat({ ...SHORT_DAY, ...year, ...TIME }).formatRange(date, end);
}

// The words for an entry's date: { text, kind } with kind 'overdue', 'today', 'tomorrow' or ''.
export function whenText(entry, context) {
  const shown = currentOccurrence(entry, context);
  if (!shown) return null;
  let kind = '';
  if (shown.day <= context.today && shown.last >= context.today) kind = 'today';
  else if (shown.day === context.tomorrow) kind = 'tomorrow';
  if (isOverdue(entry, context)) kind = 'overdue';
  return { text: occurrenceText(shown, context), kind };
}

// ---- Rows by day

// Occurrence rows, kept per copy of an entry so that a render finds the same object (and the
// windowed list keeps its element): entry -> Map(key -> row).
const rowsOf = new WeakMap();

function occurrenceRow(entry, item, day) {
  let rows = rowsOf.get(entry);
  if (!rows) rowsOf.set(entry, (rows = new Map()));
  const key = `${item.time}@${day}`;
  let row = rows.get(key);
  if (!row) rows.set(key, (row = { occurrence: true, entry, id: entry.id, day, item }));
  return row;
}

// The occurrence a row shows (an entry stands for the one it is dated at) and the day it is on.
export function rowOccurrence(row) {
  if (row.occurrence) return { entry: row.entry, item: row.item, day: row.day };
  const due = dueOf(row);
  return { entry: row, item: { entry: row, ...due, repeat: false }, day: due.day };
}

// The rows `items` (occurrences of `entry`) make on the days from `fromDay` to before `toDay`
// (day keys): one per day an occurrence covers, at most `most` days of each: [{ row, day, time
// (what orders the rows of a day: the start, or the day's midnight for a day it continues) }].
// The entry itself stands for the first day of the occurrence it is dated at.
export function dayRows(entry, items, fromDay, toDay, most = 62) {
  const rows = [];
  for (const item of items) {
    // Most occurrences are of one day.
    if (item.last === item.day) {
      if (item.day >= fromDay && item.day < toDay) rows.push({ row: item.repeat || entry.event_date === null ? occurrenceRow(entry, item, item.day) : entry, day: item.day, time: item.time });
      continue;
    }
    let date = item.day < fromDay ? dateOfDay(fromDay) : item.date;
    for (let n = 0; n < most; n++, date = startOfDay(date, 1)) {
      const day = dayKey(date);
      if (day > item.last || day >= toDay) break;
      const first = day === item.day;
      const row = first && !item.repeat && entry.event_date !== null ? entry : occurrenceRow(entry, item, day);
      rows.push({ row, day, time: first ? item.time : dateOfDay(day).getTime() });
    }
  }
  return rows;
}
