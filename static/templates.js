// The templates the page knows and what each keeps in an entry's `details`: which form fields it
// has, whether a stored `details` has the shape the template expects, and the details of a new
// entry. Entries written by other clients may hold anything in `details`; nothing here assumes
// they do not. No DOM here.
import { isDayKey, isTimestamp } from './dates.js';
import { isRepeat } from './repeats.js';

// `date` labels the event_date field ('' = not asked); `fields` names the template's own inputs of
// the form (see index.html); `details` names the keys of `details` those inputs edit.
export const TEMPLATES = {
  task: {
    label: 'Task',
    date: 'Due',
    fields: ['date', 'repeat', 'done'],
    details: ['done', 'done_at', 'all_day', 'repeat', 'completions', 'missed'],
  },
  habit: { label: 'Habit', date: '', fields: ['frequency', 'target'], details: ['checkins', 'target'] },
  event: { label: 'Event', date: 'When', fields: ['date', 'end', 'repeat', 'place'], details: ['place', 'all_day', 'end', 'repeat'] },
  note: { label: 'Note', date: '', fields: ['body'], details: ['body'] },
};
// Entries of any other template_type are shown and edited with the API's own fields only.
const OTHER = { label: '', date: 'Date', fields: ['date', 'frequency'], details: [] };

export function template(type) {
  return Object.hasOwn(TEMPLATES, type) ? TEMPLATES[type] : OTHER;
}

export function isKnown(type) {
  return Object.hasOwn(TEMPLATES, type);
}

export function templateLabel(type) {
  return template(type).label || type || 'Untitled template';
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && !JSON.isRawJSON?.(value);
}

export function asObject(value) {
  return isPlainObject(value) ? value : {};
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;
const texts = (value) => Array.isArray(value) && value.every((item) => typeof item === 'string');
const count = (value) => Number.isInteger(value) && value >= 1;

// What each known key of a template's details may hold.
const KEY_SHAPES = {
  done: (value) => typeof value === 'boolean',
  done_at: (value) => value === null || typeof value === 'string',
  all_day: (value) => typeof value === 'boolean' || isDayKey(value),
  repeat: (value) => value === null || (isPlainObject(value) && isRepeat(value)),
  end: (value) => value === null || isDayKey(value) || isTimestamp(value),
  completions: texts,
  missed: texts,
  checkins: texts,
  target: count,
  place: (value) => typeof value === 'string',
  body: (value) => typeof value === 'string',
};

// Whether `details` has the shape its template expects: null, or an object whose template keys,
// where present, hold what the template puts there (other keys may hold anything). A details
// value out of shape is shown as it is and sent back unchanged unless the person edits a field
// of the template.
export function detailsInShape(type, details) {
  if (!isKnown(type)) return details === null;
  if (details === null) return true;
  if (!isPlainObject(details)) return false;
  return template(type).details.every((key) => !Object.hasOwn(details, key) || KEY_SHAPES[key](details[key]));
}

export function isDone(entry) {
  return asObject(entry.details).done === true;
}

// A habit's check-ins: local calendar days, "YYYY-MM-DD", each once, in order.
export function checkins(entry) {
  return [...checkinCounts(entry).keys()];
}

// A habit's check-ins by day: Map "YYYY-MM-DD" -> how many times that day was checked in (a
// day is listed once per check-in), in order of the days.
const counted = new WeakMap();

export function checkinCounts(entry) {
  const list = asObject(entry.details).checkins;
  if (!Array.isArray(list)) return new Map();
  let counts = counted.get(list);
  if (!counts) {
    const days = list.filter((day) => typeof day === 'string' && DAY.test(day)).sort();
    counts = new Map();
    for (const day of days) counts.set(day, (counts.get(day) ?? 0) + 1);
    counted.set(list, counts);
  }
  return counts;
}

// The details of a new entry of a known template, from the form's values: { day (the day of a
// whole-day date), repeat, end, target, place, body } (each may be missing).
export function newDetails(type, values) {
  const allDay = values.day ? { all_day: values.day } : {};
  const repeat = values.repeat ? { repeat: values.repeat } : {};
  switch (type) {
    case 'task':
      return { done: false, done_at: null, ...allDay, ...repeat, ...(values.repeat ? { completions: [] } : {}) };
    case 'habit':
      return { checkins: [], ...(values.target > 1 ? { target: values.target } : {}) };
    case 'event':
      return { place: values.place ?? '', ...allDay, ...(values.end ? { end: values.end } : {}), ...repeat };
    case 'note':
      return { body: values.body ?? '' };
    default:
      return null;
  }
}

// `details` with one key of the template set: other keys are kept; a details value that is no
// object is replaced, since the person changed what the template keeps there.
export function withDetail(details, key, value) {
  return { ...asObject(details), [key]: value };
}

// Details marked done or not done at `time` (a Date).
export function doneDetails(details, done, time) {
  return { ...asObject(details), done, done_at: done ? time.toISOString() : null };
}

// A repeating task's details ticked off at `time` (a Date): one more completion, the occurrences
// skipped added to `missed`, the repeat's anchor kept, and the day of a whole day.
export function completedDetails(details, time, { missed = [], repeat, allDay } = {}) {
  const object = asObject(details);
  const list = Array.isArray(object.completions) ? object.completions : [];
  const result = { ...object, completions: [...list, time.toISOString()] };
  if (missed.length) result.missed = [...(Array.isArray(object.missed) ? object.missed : []), ...missed];
  if (repeat) result.repeat = repeat;
  if (allDay) result.all_day = allDay;
  return result;
}

// Details with `day` checked in `times` times (0: not at all). Days are kept in order; entries
// that are no day are kept as they were.
export function checkinDetails(details, day, times) {
  const list = asObject(details).checkins;
  const days = Array.isArray(list) ? list.filter((item) => item !== day) : [];
  if (times > 0) {
    const at = days.findIndex((item) => typeof item === 'string' && DAY.test(item) && item > day);
    days.splice(at === -1 ? days.length : at, 0, ...Array(times).fill(day));
  }
  return { ...asObject(details), checkins: days };
}
