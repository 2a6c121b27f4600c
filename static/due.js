// When an entry is due or takes place: its date read once per copy (at a time, or for a whole day
// when `details.all_day` is true), whether an open task is overdue, the words a person reads for
// it ("Overdue", "Today", "Tomorrow, 3:00 PM", "Fri, Jan 18"), and repeating tasks: what
// `details.repeat` asks for and the next occurrence after a due date. No DOM and no clock here:
// callers pass the time they mean (a render's context: { now, today, tomorrow }).
import { addPeriod, dayKey, dayOfAllDay, formatDay, formatDayTime, formatTime, parseTimestamp, startOfDay } from './dates.js';
import { asObject, isDone } from './templates.js';

// An entry's date, read once per copy: null without one, else { date (a Date: the time, or the
// local midnight starting the day for a whole day), allDay, day ("YYYY-MM-DD", local) }.
const dues = new WeakMap();

export function dueOf(entry) {
  let due = dues.get(entry);
  if (due === undefined) {
    const stamp = parseTimestamp(entry.event_date);
    if (stamp) {
      const allDay = asObject(entry.details).all_day === true;
      const date = allDay ? dayOfAllDay(stamp) : stamp;
      due = { date, allDay, day: dayKey(date), time: date.getTime() };
    } else {
      due = null;
    }
    dues.set(entry, due);
  }
  return due;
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

// The words for an entry's date: { text, kind } with kind 'overdue', 'today', 'tomorrow' or ''.
// "Today", "Tomorrow, 3:00 PM", "Fri, Jan 18" (a whole day), "Fri, Jan 18, 2031, 3:00 PM".
export function whenText(entry, context) {
  const due = dueOf(entry);
  if (!due) return null;
  const { date, allDay, day } = due;
  let text;
  let kind = '';
  if (day === context.today || day === context.tomorrow) {
    kind = day === context.today ? 'today' : 'tomorrow';
    text = `${kind === 'today' ? 'Today' : 'Tomorrow'}${allDay ? '' : `, ${formatTime(date)}`}`;
  } else {
    text = allDay ? formatDay(date, context.now) : formatDayTime(date, context.now);
  }
  if (isOverdue(entry, context)) kind = 'overdue';
  return { text, kind };
}

// ---- Repeating tasks: details.repeat = { every: 1, unit: 'week' }

const REPEAT_UNITS = ['day', 'week', 'month', 'year'];

export function isRepeat(value) {
  const { every, unit } = asObject(value);
  return Number.isInteger(every) && every >= 1 && REPEAT_UNITS.includes(unit);
}

// A task's repeat, or null when it has none, one this page cannot read, or completions it could
// not add to (anything but a list).
export function repeatOf(entry) {
  if (entry.template_type !== 'task') return null;
  const { repeat, completions } = asObject(entry.details);
  return isRepeat(repeat) && (completions === undefined || Array.isArray(completions)) ? repeat : null;
}

const EVERY_ONE = { day: 'daily', week: 'weekly', month: 'monthly', year: 'yearly' };

// "Repeats weekly", "Repeats every 2 weeks".
export function repeatText({ every, unit }) {
  return every === 1 ? `Repeats ${EVERY_ONE[unit]}` : `Repeats every ${every} ${unit}s`;
}

// The next occurrence after a due date (a Date), as the timestamp to store.
export function nextOccurrence(date, { every, unit }) {
  return addPeriod(date, every, unit).toISOString();
}
