// What the page knows about entries: the templates and their details, the view kept in the URL,
// filtering, the agenda's groups, a habit's recent check-ins and the texts of dates. No DOM here.

// The four templates the page creates. `date` labels the event_date field ('' = not asked);
// `fields` names the template's own inputs of the form (see index.html).
export const TEMPLATES = {
  task: { label: 'Task', date: 'Due', fields: ['date', 'done'] },
  habit: { label: 'Habit', date: '', fields: ['frequency'] },
  event: { label: 'Event', date: 'When', fields: ['date', 'place'] },
  note: { label: 'Note', date: '', fields: ['body'] },
};
// Entries of any other template_type (written by another client) are shown and edited with these.
const OTHER = { label: '', date: 'Date', fields: ['date', 'frequency'] };

export function template(type) {
  return Object.hasOwn(TEMPLATES, type) ? TEMPLATES[type] : OTHER;
}

export function templateLabel(type) {
  return template(type).label || type || 'Untitled template';
}

export function asObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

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

// The details of an edited entry: the template's own keys from the form over whatever else the
// details held, so keys written by other clients survive an edit. Details of an unknown template
// are kept as they are.
export function editedDetails(entry, values, now) {
  const details = { ...asObject(entry.details) };
  switch (entry.template_type) {
    case 'task':
      if (values.done !== (details.done === true)) {
        details.done = values.done;
        details.done_at = values.done ? now.toISOString() : null;
      }
      return details;
    case 'event':
      return { ...details, place: values.place };
    case 'note':
      return { ...details, body: values.body };
    case 'habit':
      return Array.isArray(details.checkins) ? details : { ...details, checkins: [] };
    default:
      return entry.details ?? null;
  }
}

export function toggledDone(entry, now) {
  const done = !isDone(entry);
  const details = { ...asObject(entry.details), done, done_at: done ? now.toISOString() : null };
  return { ...entry, details };
}

export function toggledCheckin(entry, day) {
  const days = checkins(entry);
  const next = days.includes(day) ? days.filter((d) => d !== day) : [...days, day].sort();
  return { ...entry, details: { ...asObject(entry.details), checkins: next } };
}

// "home, Work , home,," -> ["home", "Work"]: trimmed, without empties or repeats, in order.
export function parseTags(text) {
  return [
    ...new Set(
      text
        .split(',')
        .map((tag) => tag.trim())
        .filter(Boolean),
    ),
  ];
}

// ---- The view in the URL: ?view=agenda&type=task&tag=home&q=milk&hide_done=1

export const VIEWS = ['list', 'agenda', 'habits'];

export function readView(search) {
  const params = new URLSearchParams(search);
  const view = params.get('view');
  return {
    view: VIEWS.includes(view) ? view : 'list',
    type: params.get('type') ?? '',
    tag: params.get('tag') ?? '',
    q: params.get('q') ?? '',
    hideDone: params.get('hide_done') === '1',
  };
}

export function writeView(state) {
  const params = new URLSearchParams();
  if (state.view !== 'list') params.set('view', state.view);
  if (state.type) params.set('type', state.type);
  if (state.tag) params.set('tag', state.tag);
  if (state.q) params.set('q', state.q);
  if (state.hideDone) params.set('hide_done', '1');
  const text = params.toString();
  return text ? `?${text}` : '';
}

// Search terms: every word must occur in the title, description, tags or a note's body,
// ignoring case.
function haystack(entry) {
  const body = asObject(entry.details).body;
  return [entry.title, entry.description, ...entry.tags, typeof body === 'string' ? body : '']
    .join('\n')
    .toLocaleLowerCase();
}

export function filterEntries(entries, state) {
  const terms = state.q.toLocaleLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter(
    (entry) =>
      (!state.type || entry.template_type === state.type) &&
      (!state.tag || entry.tags.includes(state.tag)) &&
      (!state.hideDone || !isDone(entry)) &&
      (terms.length === 0 || terms.every((term) => haystack(entry).includes(term))),
  );
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function allTags(entries) {
  const tags = new Set();
  for (const entry of entries) for (const tag of entry.tags) tags.add(tag);
  return [...tags].sort(collator.compare);
}

export function allTypes(entries) {
  const types = new Set(Object.keys(TEMPLATES));
  for (const entry of entries) types.add(entry.template_type);
  return [...types];
}

// ---- Times. The server writes UTC texts such as 2024-05-01T10:00:00.123456789Z, with a signed
// year of five digits or more outside 0 to 9999, which Date.parse does not read.

const TIMESTAMP = /^([+-]?\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z$/;

export function parseTimestamp(text) {
  const match = typeof text === 'string' ? TIMESTAMP.exec(text) : null;
  if (!match) return null;
  const [, year, month, day, hour, minute, second, fraction = ''] = match;
  const date = new Date(0);
  date.setUTCFullYear(Number(year), Number(month) - 1, Number(day));
  date.setUTCHours(Number(hour), Number(minute), Number(second), Number(fraction.padEnd(3, '0').slice(0, 3)));
  return Number.isNaN(date.getTime()) ? null : date;
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

// The local calendar day of a Date, "YYYY-MM-DD".
export function dayKey(date) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The value of a datetime-local input showing a timestamp in local time, or '' without one.
export function localInputValue(text) {
  const date = parseTimestamp(text);
  if (!date) return '';
  return `${dayKey(date)}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// The timestamp to send for a datetime-local value (local time), or null when it is empty.
export function timestampFromInput(value) {
  if (!value) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

const dateTimeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
const dayFormat = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
const longDayFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'full' });
const timeFormat = new Intl.DateTimeFormat(undefined, { timeStyle: 'short' });
const weekdayFormat = new Intl.DateTimeFormat(undefined, { weekday: 'short' });
const monthFormat = new Intl.DateTimeFormat(undefined, { month: 'short' });

// A timestamp in the person's local time; a text that is not one is shown as it stands.
export function formatTimestamp(text) {
  const date = parseTimestamp(text);
  return date ? dateTimeFormat.format(date) : String(text);
}

export const formatDay = (date) => dayFormat.format(date);
export const formatLongDay = (date) => longDayFormat.format(date);
export const formatTime = (date) => timeFormat.format(date);
export const formatWeekday = (date) => weekdayFormat.format(date);
export const formatMonth = (date) => monthFormat.format(date);

// The first day of the week in the person's locale, as Date.getDay() counts (0 = Sunday).
export function firstDayOfWeek(locale = navigator.language) {
  try {
    const info = new Intl.Locale(locale);
    const week = info.getWeekInfo?.() ?? info.weekInfo;
    if (week?.firstDay) return week.firstDay % 7;
  } catch {
    // An unknown locale: Monday, as ISO 8601 has it.
  }
  return 1;
}

function startOfDay(date, addDays = 0) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + addDays);
}

function startOfWeek(date, weekStart) {
  return startOfDay(date, -((date.getDay() - weekStart + 7) % 7));
}

// The agenda: dated entries in groups by local day, soonest first; the past last, latest first.
export function agendaGroups(entries, now, weekStart) {
  const tomorrow = startOfDay(now, 1);
  const today = startOfDay(now);
  const nextWeek = startOfDay(startOfWeek(now, weekStart), 7);
  const groups = [
    { key: 'today', label: 'Today', items: [] },
    { key: 'week', label: 'This week', items: [] },
    { key: 'later', label: 'Later', items: [] },
    { key: 'earlier', label: 'Earlier', items: [] },
  ];
  for (const entry of entries) {
    const date = parseTimestamp(entry.event_date);
    if (!date) continue;
    const group =
      date < today ? 3 : date < tomorrow ? 0 : date < nextWeek ? 1 : 2;
    groups[group].items.push({ entry, date });
  }
  for (const group of groups) {
    const sign = group.key === 'earlier' ? -1 : 1;
    group.items.sort((a, b) => sign * (a.date - b.date));
  }
  return groups.filter((group) => group.items.length > 0);
}

// A habit's last `weeks` weeks, whole weeks from weekStart up to the one holding today: one column
// per week, one cell per day, with whether it was checked in and whether it lies after today.
export function habitWeeks(entry, now, weekStart, weeks = 8) {
  const done = new Set(checkins(entry));
  const today = dayKey(now);
  const first = startOfDay(startOfWeek(now, weekStart), -7 * (weeks - 1));
  const columns = [];
  let count = 0;
  for (let w = 0; w < weeks; w++) {
    const days = [];
    for (let d = 0; d < 7; d++) {
      const date = startOfDay(first, w * 7 + d);
      const key = dayKey(date);
      const future = key > today;
      const checked = !future && done.has(key);
      if (checked) count++;
      days.push({ key, date, checked, future });
    }
    columns.push(days);
  }
  return { columns, count, last: [...done].filter((key) => key <= today).pop() ?? null };
}

// A "YYYY-MM-DD" key as a local Date at midnight.
export function dateOfDay(key) {
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day);
}
