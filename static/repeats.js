// Repeating tasks and events: reading `details.repeat`, the occurrences of a series, the words for
// a rule, and what ticking off an occurrence does. A series counts from its anchor (the first due
// date: a day "2030-01-31" for a whole-day entry, else a timestamp), so that every occurrence is
// computed from the anchor and none from the one before it: monthly from 31 January is 28
// February, 31 March, 30 April; yearly from 29 February is 28 February in common years and 29
// February in leap years. Occurrences are in local time (09:00 stays 09:00 across a change of
// daylight saving time). No DOM and no clock here: callers pass the time they mean.
//
//   { every: 1, unit: 'day' | 'week' | 'month' | 'year', anchor: '2030-01-31' }   every N units
//   { ..., unit: 'week', days: ['mon', 'wed', 'fri'] }                        chosen weekdays
//   { ..., unit: 'month', day: 'last' }                                       the month's last day
//   { ..., unit: 'month', nth: 2, weekday: 'tue' }    the 2nd Tuesday (nth -1: the last one)
//   { ..., after: 'done' }                           again N units after it was done
//
// `anchor` may be missing (written by an older page): the entry's date is the anchor then.
import { addPeriod, dateOfDay, dayInMonth, dayKey, daysBetween, daysInMonth, isDayKey, monthsBetween, parseTimestamp, startOfDay, timeOfDay } from './dates.js';

export const UNITS = ['day', 'week', 'month', 'year'];
export const WEEKDAYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];

// A repeat as this page reads it, or null when the value is none it can read (then the entry's
// details are kept as they are): { every, unit, anchor (text or null), afterDone, days (weekday
// numbers, Monday first, or null), lastDay, nth (1 to 5, -1, or null), weekday (0 to 6 or null) }.
// Keys this page does not know are kept by the edits, and make no difference here.
const read = new WeakMap();

export function readRepeat(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  let rule = read.get(value);
  if (rule === undefined) {
    rule = parse(value);
    read.set(value, rule);
  }
  return rule;
}

function parse(value) {
  const { every, unit, anchor = null, after = 'schedule', days, day, nth, weekday } = value;
  if (!Number.isInteger(every) || every < 1 || !UNITS.includes(unit)) return null;
  if (anchor !== null && !isDayKey(anchor) && !parseTimestamp(anchor)) return null;
  if (after !== 'schedule' && after !== 'done') return null;
  const monthly = unit === 'month' || unit === 'year';
  const rule = { every, unit, anchor, afterDone: after === 'done', days: null, lastDay: false, nth: null, weekday: null };
  if (days !== undefined) {
    if (unit !== 'week' || !Array.isArray(days) || days.length === 0 || !days.every((name) => WEEKDAYS.includes(name))) return null;
    // Monday first, as the weeks of a series count (see weekIndex).
    rule.days = [...new Set(days.map((name) => WEEKDAYS.indexOf(name)))].sort((a, b) => ((a + 6) % 7) - ((b + 6) % 7));
  }
  if (day !== undefined) {
    if (!monthly || day !== 'last') return null;
    rule.lastDay = true;
  }
  if (nth !== undefined || weekday !== undefined) {
    const nthOk = Number.isInteger(nth) && ((nth >= 1 && nth <= 5) || nth === -1);
    if (!monthly || !nthOk || !WEEKDAYS.includes(weekday) || rule.lastDay) return null;
    rule.nth = nth;
    rule.weekday = WEEKDAYS.indexOf(weekday);
  }
  // "After done" counts from the day it was done: no days of the week or month to choose.
  if (rule.afterDone && (rule.days || rule.lastDay || rule.nth !== null)) return null;
  return rule;
}

export function isRepeat(value) {
  return readRepeat(value) !== null;
}

// ---- Series: a rule with the date it counts from

// The series of a rule whose entry is dated `due` ({ date, allDay } as due.js reads it): { rule,
// start (a local Date: the anchor's moment, or the local midnight of its day), allDay }. The
// anchor's day and the due date's time of day when the anchor is a day and the entry has a time.
export function seriesOf(rule, due) {
  let start = due.date;
  if (rule.anchor !== null && !rule.afterDone) {
    if (isDayKey(rule.anchor)) {
      start = dateOfDay(rule.anchor);
      if (!due.allDay) start.setHours(...timeOfDay(due.date));
    } else {
      const stamp = parseTimestamp(rule.anchor);
      start = due.allDay ? startOfDay(stamp) : stamp;
    }
  }
  return { rule, start, allDay: due.allDay };
}

// Monday-first weeks: the week of a date counted from the week of `origin`.
const mondayOf = (date) => startOfDay(date, -((date.getDay() + 6) % 7));

function weekIndex(origin, date) {
  return Math.floor(daysBetween(mondayOf(origin), date) / 7);
}

// The occurrences of period k (the k-th step of `every` units from the start), in order; some
// may fall before the start (in its first period) and some periods have none (a 5th Tuesday).
function periodOccurrences({ rule, start }, k) {
  const time = timeOfDay(start);
  const { every, unit } = rule;
  switch (unit) {
    case 'day':
      return [new Date(start.getFullYear(), start.getMonth(), start.getDate() + k * every, ...time)];
    case 'week': {
      if (!rule.days) return [new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7 * k * every, ...time)];
      const monday = startOfDay(mondayOf(start), 7 * k * every);
      return rule.days.map((weekday) => new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + ((weekday + 6) % 7), ...time));
    }
    default: {
      const months = k * every * (unit === 'year' ? 12 : 1);
      const first = dayInMonth(start, months, 1);
      const length = daysInMonth(first.getFullYear(), first.getMonth());
      let day;
      if (rule.lastDay) day = length;
      else if (rule.nth !== null) {
        const firstWeekday = 1 + ((rule.weekday - first.getDay() + 7) % 7);
        if (rule.nth === -1) day = firstWeekday + 7 * Math.floor((length - firstWeekday) / 7);
        else day = firstWeekday + 7 * (rule.nth - 1);
        if (day > length) return [];
      } else day = Math.min(start.getDate(), length);
      return [dayInMonth(start, months, day, time)];
    }
  }
}

// The period holding `date`, counted from the start (it may be off by one: callers step from
// the one before).
function periodAt({ rule, start }, date) {
  const { every, unit } = rule;
  if (unit === 'day') return Math.floor(daysBetween(start, date) / every);
  if (unit === 'week') return Math.floor((rule.days ? weekIndex(start, date) : Math.floor(daysBetween(start, date) / 7)) / every);
  return Math.floor(monthsBetween(start, date) / (every * (unit === 'year' ? 12 : 1)));
}

// A series may skip periods (a 5th weekday, 29 February); a few hundred empty periods in a row
// mean there is no further occurrence.
const EMPTY_PERIODS = 400;

// The occurrences from `from` (a Date, included) on, in order, as Dates: a generator.
export function* occurrencesFrom(series, from) {
  const low = Math.max(from.getTime(), series.start.getTime());
  let k = Math.max(0, periodAt(series, new Date(low)) - 1);
  for (let empty = 0; empty < EMPTY_PERIODS; k++) {
    let found = false;
    for (const date of periodOccurrences(series, k)) {
      if (date.getTime() < low) continue;
      found = true;
      yield date;
    }
    empty = found ? 0 : empty + 1;
  }
}

// The first occurrence after `time` (a Date, not included), or null.
export function firstAfter(series, time) {
  for (const date of occurrencesFrom(series, new Date(time.getTime() + 1))) return date;
  return null;
}

// The first occurrence on a day after the day of `date`, or null.
export function firstAfterDay(series, date) {
  return firstAfter(series, new Date(startOfDay(date, 1).getTime() - 1));
}

// ---- Ticking off

// At most this many skipped occurrences are recorded in one tick (a daily task ten years overdue
// would otherwise write thousands of days into one change).
const MISSED_LIMIT = 1000;

// What ticking off the occurrence due at `due` ({ date, allDay }) does at `now`: { next (a Date:
// the new due date, or null when the series has none), missed (the local days of the occurrences
// skipped, oldest first), anchor (the anchor to keep, as text) }. Ticked on or before its day,
// the occurrence due is done. Ticked later, the latest occurrence up to the end of today is the
// one done, those from the due one up to it are missed, and the next one lies after today.
// "After done" counts again from the day it was done.
export function tick(rule, due, now) {
  if (rule.afterDone) {
    const base = due.allDay ? startOfDay(now) : new Date(now.getFullYear(), now.getMonth(), now.getDate(), ...timeOfDay(due.date));
    const next = addPeriod(base, rule.every, rule.unit);
    return { next, missed: [], anchor: anchorText(next, due.allDay) };
  }
  const series = seriesOf(rule, due);
  const todayEnd = startOfDay(now, 1);
  let done = due.date;
  const missed = [];
  if (done < todayEnd) {
    for (const date of occurrencesFrom(series, due.date)) {
      if (date >= todayEnd) break;
      if (date > done) {
        missed.push(dayKey(done));
        done = date;
      }
    }
  }
  return { next: firstAfter(series, done), missed: missed.slice(-MISSED_LIMIT), anchor: rule.anchor ?? anchorText(due.date, due.allDay) };
}

// An anchor in the form of the entry's date: a day for a whole day, else a timestamp.
export function anchorText(date, allDay) {
  return allDay ? dayKey(date) : date.toISOString();
}

// ---- Words

const EVERY_ONE = { day: 'daily', week: 'weekly', month: 'monthly', year: 'yearly' };
const ORDINALS = { 1: '1st', 2: '2nd', 3: '3rd', 4: '4th', 5: '5th', '-1': 'last' };

// "Repeats weekly", "Repeats every 2 weeks on Mon, Wed, Fri", "Repeats monthly on the last day",
// "Repeats monthly on the 2nd Tuesday", "Repeats 3 days after done". `names(weekday)` gives a
// weekday's name in the person's language (short for lists, long alone).
export function repeatText(rule, names = defaultNames) {
  const { every, unit } = rule;
  if (rule.afterDone) return `Repeats ${every} ${unit}${every === 1 ? '' : 's'} after done`;
  let text = every === 1 ? `Repeats ${EVERY_ONE[unit]}` : `Repeats every ${every} ${unit}s`;
  if (rule.days) text += ` on ${rule.days.map((day) => names(day, rule.days.length > 1 ? 'short' : 'long')).join(', ')}`;
  if (rule.lastDay) text += ' on the last day';
  if (rule.nth !== null) text += ` on the ${ORDINALS[rule.nth]} ${names(rule.weekday, 'long')}`;
  return text;
}

const ENGLISH = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
function defaultNames(day, style) {
  return style === 'short' ? ENGLISH[day].slice(0, 3) : ENGLISH[day];
}

// What a date offers as a monthly rule: its day of the month, which of its weekday it is in the
// month (1 to 5), whether that weekday is the month's last such, and whether it is the last day.
export function monthlyChoices(date) {
  const day = date.getDate();
  const length = daysInMonth(date.getFullYear(), date.getMonth());
  return { day, nth: Math.ceil(day / 7), weekday: date.getDay(), lastWeekday: day + 7 > length, lastDay: day === length };
}
