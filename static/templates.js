// The templates the page knows and what each keeps in an entry's `details`: which form fields it
// has, whether a stored `details` has the shape the template expects, and the details of a new
// entry. Entries written by other clients may hold anything in `details`; nothing here assumes
// they do not. No DOM here.

// `date` labels the event_date field ('' = not asked); `fields` names the template's own inputs of
// the form (see index.html); `details` names the keys of `details` those inputs edit.
export const TEMPLATES = {
  task: { label: 'Task', date: 'Due', fields: ['date', 'done'], details: ['done', 'done_at'] },
  habit: { label: 'Habit', date: '', fields: ['frequency'], details: ['checkins'] },
  event: { label: 'Event', date: 'When', fields: ['date', 'place'], details: ['place'] },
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

// What each known key of a template's details may hold.
const KEY_SHAPES = {
  done: (value) => typeof value === 'boolean',
  done_at: (value) => value === null || typeof value === 'string',
  checkins: (value) => Array.isArray(value) && value.every((day) => typeof day === 'string'),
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

// A habit's check-ins: local calendar days, "YYYY-MM-DD", without repeats, in order.
export function checkins(entry) {
  const list = asObject(entry.details).checkins;
  if (!Array.isArray(list)) return [];
  return [...new Set(list.filter((day) => typeof day === 'string' && DAY.test(day)))].sort();
}

// The details of a new entry of a known template, from the form's values.
export function newDetails(type, values) {
  switch (type) {
    case 'task':
      return { done: false, done_at: null };
    case 'habit':
      return { checkins: [] };
    case 'event':
      return { place: values.place };
    case 'note':
      return { body: values.body };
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

// Details with `day` checked in (on) or not. Days are kept in order, each once; entries that are
// no day are kept as they were.
export function checkinDetails(details, day, on) {
  const list = asObject(details).checkins;
  const days = Array.isArray(list) ? list.filter((item) => item !== day) : [];
  if (on) {
    const at = days.findIndex((item) => typeof item === 'string' && DAY.test(item) && item > day);
    days.splice(at === -1 ? days.length : at, 0, day);
  }
  return { ...asObject(details), checkins: days };
}
