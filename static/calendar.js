// Entries as iCalendar components and back: tasks as VTODO (SUMMARY, DESCRIPTION, CATEGORIES from
// tags, DUE, STATUS and COMPLETED from done, RRULE from the repeat, VALARM from the reminders,
// PRIORITY), events as VEVENT (DTSTART and DTEND, a whole day as a DATE, LOCATION from the place),
// UID the entry's id. What the standard properties cannot say exactly (a key of `details` they do
// not carry, a value they would change) travels in X-ORVANTA-DETAILS (a JSON object of those keys,
// with X-ORVANTA-ABSENT naming the keys the properties would add that the entry does not have),
// and a field in X-ORVANTA-FIELDS: reading an exported file gives the entries back as they were.
// A file from elsewhere is read from its standard properties, with a note, by line, for what does
// not fit. Habits, notes and entries of other templates are left out of the calendar (a calendar
// app has nothing to show for them; orvanta's Export keeps everything). No DOM here.
import { canonicalId, readJson } from './api.js';
import { dateOfDay, dayKey, parseTimestamp, startOfDay } from './dates.js';
import { durationText, parseDuration } from './durations.js';
import { dueOf } from './due.js';
import {
  CalendarError,
  dateOf,
  dateValue,
  durationOf,
  escapeText,
  isWritableText,
  properties,
  property,
  readCalendar,
  recurOf,
  textList,
  unescapeText,
  utcDateTime,
  writeCalendar,
} from './ical.js';
import { WEEKDAYS, anchorText, readRepeat, seriesOf } from './repeats.js';
import { WHOLE_DAY_HOUR } from './reminders.js';
import { isPlainObject } from './templates.js';

export const PRODID = '-//orvanta//orvanta//EN';

const HOUR = 3600;
const DAY = 86400;
const FIELDS = ['title', 'description', 'tags', 'frequency', 'event_date'];
const DAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const FREQS = { day: 'DAILY', week: 'WEEKLY', month: 'MONTHLY', year: 'YEARLY' };
// details.priority (1 high, 2 medium, 3 low) and PRIORITY (1 to 4 high, 5 medium, 6 to 9 low).
const PRIORITY_OUT = { 1: 1, 2: 5, 3: 9 };
const priorityIn = (value) => (value >= 1 && value <= 4 ? 1 : value === 5 ? 2 : value >= 6 && value <= 9 ? 3 : null);

// A value's text with the keys of every object in order: two values with one text are equal.
export function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (isPlainObject(value)) {
    return `{${Object.keys(value)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

// Two timestamp texts for the same instant to the nanosecond ("…:00Z" and "…:00.000Z").
function sameInstant(a, b) {
  if (a === b) return true;
  const digits = (text) => {
    const match = typeof text === 'string' ? /^(.*T\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?Z$/.exec(text) : null;
    return match ? `${match[1]}.${(match[2] ?? '').padEnd(9, '0')}` : null;
  };
  return digits(a) !== null && digits(a) === digits(b);
}

const prop = (name, value, params = {}) => ({ name, params, value });
const text = (name, value) => prop(name, escapeText(isWritableText(value) ? value : value.replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '')));

// ---- Writing

// The RRULE of a repeat, or null for one that has none ("after done" counts from a day no file
// knows).
function rruleOf(rule, due) {
  if (rule.afterDone) return null;
  const parts = [`FREQ=${FREQS[rule.unit]}`];
  if (rule.every > 1) parts.push(`INTERVAL=${rule.every}`);
  const start = seriesOf(rule, due).start;
  if (rule.unit === 'year' && (rule.lastDay || rule.nth !== null)) parts.push(`BYMONTH=${start.getMonth() + 1}`);
  if (rule.days) parts.push(`BYDAY=${rule.days.map((day) => DAYS[day]).join(',')}`);
  if (rule.lastDay) parts.push('BYMONTHDAY=-1');
  if (rule.nth !== null) parts.push(`BYDAY=${rule.nth}${DAYS[rule.weekday]}`);
  return parts.join(';');
}

// A trigger for a reminder `text` before the time: for a whole day counted from its midnight, the
// reminder's 09:00 written as elapsed time.
function triggerOf(duration, allDay) {
  if (!allDay) return durationText({ ...duration, negative: !duration.negative });
  const before = (duration.negative ? -1 : 1) * (duration.days * DAY + duration.seconds);
  const seconds = WHOLE_DAY_HOUR * HOUR - before;
  return durationText({ negative: seconds < 0, days: 0, seconds: Math.abs(seconds) });
}

function dateProp(name, due) {
  return due.allDay ? prop(name, dateValue(due.day), { VALUE: 'DATE' }) : prop(name, utcDateTime(due.date));
}

// The component of a task or an event, from what the standard properties say.
function standardComponent(entry, stamp) {
  const task = entry.template_type === 'task';
  const details = isPlainObject(entry.details) ? entry.details : {};
  const due = dueOf(entry);
  const uid = typeof details.ical_uid === 'string' && details.ical_uid ? details.ical_uid : entry.id;
  const props = [prop('UID', escapeText(uid)), prop('DTSTAMP', utcDateTime(stamp))];
  const created = parseTimestamp(entry.created_at);
  if (created) props.push(prop('CREATED', utcDateTime(created)));
  const updated = parseTimestamp(entry.updated_at);
  if (updated) props.push(prop('LAST-MODIFIED', utcDateTime(updated)));
  props.push(text('SUMMARY', String(entry.title ?? '')));
  if (typeof entry.description === 'string' && entry.description) props.push(text('DESCRIPTION', entry.description));
  if (Array.isArray(entry.tags) && entry.tags.length) {
    props.push(prop('CATEGORIES', entry.tags.map((tag) => escapeText(String(tag))).join(',')));
  }
  if (task) {
    if (due) props.push(dateProp('DUE', due));
    const done = details.done === true;
    props.push(prop('STATUS', done ? 'COMPLETED' : 'NEEDS-ACTION'));
    const doneAt = done && parseTimestamp(details.done_at);
    if (doneAt) props.push(prop('COMPLETED', utcDateTime(doneAt)));
    if (PRIORITY_OUT[details.priority]) props.push(prop('PRIORITY', String(PRIORITY_OUT[details.priority])));
  } else {
    props.push(dateProp('DTSTART', due));
    if (due.end) {
      props.push(due.allDay ? prop('DTEND', dateValue(dayKey(startOfDay(dateOfDay(due.last), 1))), { VALUE: 'DATE' }) : prop('DTEND', utcDateTime(due.end)));
    }
    if (typeof details.place === 'string' && details.place) props.push(text('LOCATION', details.place));
  }
  const rule = due && readRepeat(details.repeat);
  const rrule = rule && rruleOf(rule, due);
  if (rrule) props.push(prop('RRULE', rrule));
  const alarms = [];
  if (due && Array.isArray(details.remind)) {
    for (const item of details.remind) {
      const duration = parseDuration(item);
      if (duration.error) continue;
      alarms.push({
        name: 'VALARM',
        properties: [
          prop('ACTION', 'DISPLAY'),
          text('DESCRIPTION', String(entry.title ?? '') || 'Reminder'),
          prop('TRIGGER', triggerOf(duration, due.allDay), task ? { RELATED: 'END' } : {}),
        ],
        components: [],
      });
    }
  }
  return { name: task ? 'VTODO' : 'VEVENT', properties: props, components: alarms };
}

// The component of an entry, standard properties and the X- ones that keep what they cannot say.
export function entryComponent(entry, stamp) {
  const component = standardComponent(entry, stamp);
  const back = readComponent(component).entry;
  const fields = {};
  for (const field of FIELDS) {
    const value = entry[field] ?? { description: '', tags: [] }[field] ?? null;
    const same = field === 'event_date' ? sameInstant(value, back[field]) : canonical(value) === canonical(back[field]);
    if (!same) fields[field] = entry[field] ?? null;
  }
  if (Object.keys(fields).length) component.properties.push(prop('X-ORVANTA-FIELDS', escapeText(JSON.stringify(fields))));
  if (!isPlainObject(entry.details)) {
    component.properties.push(prop('X-ORVANTA-DETAILS', escapeText(JSON.stringify(entry.details ?? null))));
    return component;
  }
  const kept = {};
  for (const [key, value] of Object.entries(entry.details)) {
    if (!Object.hasOwn(back.details, key) || canonical(value) !== canonical(back.details[key])) kept[key] = value;
  }
  const absent = Object.keys(back.details).filter((key) => !Object.hasOwn(entry.details, key));
  if (Object.keys(kept).length || absent.length) {
    component.properties.push(prop('X-ORVANTA-DETAILS', escapeText(JSON.stringify(kept)), absent.length ? { 'X-ORVANTA-ABSENT': absent.join(',') } : {}));
  }
  return component;
}

// "orvanta-2030-01-16.ics": the file name of a calendar exported on a day (local).
export function calendarFileName(now) {
  return `orvanta-${dayKey(now)}.ics`;
}

// The calendar of a list: { text, written (tasks and events), left ({ habit, note, other,
// undated }: what was left out) }.
export function exportCalendar(entries, now) {
  const left = { habit: 0, note: 0, other: 0, undated: 0 };
  const components = [];
  for (const entry of entries) {
    const type = entry.template_type;
    if (type === 'habit' || type === 'note') left[type]++;
    else if (type !== 'task' && type !== 'event') left.other++;
    else if (type === 'event' && !dueOf(entry)) left.undated++;
    else components.push(entryComponent(entry, now));
  }
  const calendar = {
    name: 'VCALENDAR',
    properties: [prop('VERSION', '2.0'), prop('PRODID', PRODID), prop('CALSCALE', 'GREGORIAN'), prop('X-WR-CALNAME', 'orvanta')],
    components,
  };
  return { text: writeCalendar(calendar), written: components.length, left };
}

// ---- Reading

const firstText = (component, name) => {
  const found = property(component, name);
  return found ? unescapeText(found.value) : undefined;
};

// The repeat an RRULE says, counting from `start` ({ date, allDay }); null with a note when it
// says something a repeat here cannot.
function repeatOf(found, start, notes) {
  const parts = recurOf(found);
  const unit = Object.keys(FREQS).find((key) => FREQS[key] === parts.FREQ);
  const refuse = (why) => {
    notes.push({ line: found.line, message: `its repeat (RRULE:${found.value}) ${why}: it is read without one` });
    return null;
  };
  if (!unit) return refuse(`repeats ${parts.FREQ ? parts.FREQ.toLowerCase() : 'without FREQ'}, which is not offered here`);
  const every = parts.INTERVAL === undefined ? 1 : Number(parts.INTERVAL);
  if (!Number.isInteger(every) || every < 1) return refuse('has a malformed INTERVAL');
  const repeat = { every, unit };
  const known = ['FREQ', 'INTERVAL', 'BYDAY', 'BYMONTHDAY', 'BYMONTH', 'WKST', 'COUNT', 'UNTIL'];
  const unknown = Object.keys(parts).filter((key) => !known.includes(key));
  if (unknown.length) return refuse(`uses ${unknown.join(', ')}, which is not offered here`);
  const monthly = unit === 'month' || unit === 'year';
  if (parts.BYMONTH !== undefined && !(unit === 'year' && Number(parts.BYMONTH) === start.date.getMonth() + 1)) {
    return refuse('names months other than its own');
  }
  if (parts.BYDAY !== undefined) {
    const days = parts.BYDAY.split(',');
    if (unit === 'week' && days.every((day) => DAYS.includes(day))) repeat.days = days.map((day) => WEEKDAYS[DAYS.indexOf(day)]);
    else {
      const nth = monthly && days.length === 1 && /^([+-]?\d)(SU|MO|TU|WE|TH|FR|SA)$/.exec(days[0]);
      const n = nth && Number(nth[1]);
      if (!nth || !((n >= 1 && n <= 5) || n === -1)) return refuse('names weekdays in a way not offered here');
      repeat.nth = n;
      repeat.weekday = WEEKDAYS[DAYS.indexOf(nth[2])];
    }
  }
  if (parts.BYMONTHDAY !== undefined) {
    if (monthly && parts.BYMONTHDAY === '-1' && repeat.nth === undefined) repeat.day = 'last';
    else if (!(monthly && Number(parts.BYMONTHDAY) === start.date.getDate() && repeat.nth === undefined)) return refuse('names days of the month other than its own');
  }
  if (parts.COUNT !== undefined || parts.UNTIL !== undefined) {
    notes.push({ line: found.line, message: `its repeat ends (${parts.COUNT !== undefined ? `COUNT=${parts.COUNT}` : `UNTIL=${parts.UNTIL}`}), which is not kept: it repeats without end` });
  }
  repeat.anchor = anchorText(start.date, start.allDay);
  return readRepeat(repeat) ? repeat : refuse('is not one offered here');
}

// The reminders of VALARMs, as durations before the time (a whole day's from its 09:00).
function remindersOf(component, start, end, task, notes) {
  const list = [];
  for (const alarm of component.components.filter((c) => c.name === 'VALARM')) {
    const trigger = property(alarm, 'TRIGGER');
    if (!trigger) {
      notes.push({ line: alarm.line, message: 'an alarm without TRIGGER is left out' });
      continue;
    }
    let before; // seconds before the time, as elapsed time, or a duration as written
    if (String(trigger.params.VALUE ?? '').toUpperCase() === 'DATE-TIME') {
      const at = dateOf(trigger).date;
      before = { seconds: Math.round((start.date - at) / 1000) };
    } else {
      const duration = durationOf(trigger);
      const related = String(trigger.params.RELATED ?? 'START').toUpperCase();
      if (related === 'END' && !task) {
        if (!end) {
          notes.push({ line: trigger.line, message: 'an alarm counted from an end the event does not have is left out' });
          continue;
        }
        const after = (duration.negative ? -1 : 1) * (duration.days * DAY + duration.seconds);
        before = { seconds: Math.round((start.date - end) / 1000) - after };
      } else before = { duration: { ...duration, negative: !duration.negative } };
    }
    if (start.allDay) {
      const seconds = before.seconds ?? (before.duration.negative ? -1 : 1) * (before.duration.days * DAY + before.duration.seconds);
      const fromNine = WHOLE_DAY_HOUR * HOUR + seconds;
      const size = Math.abs(fromNine);
      list.push(durationText(size % DAY === 0 ? { negative: fromNine < 0, days: size / DAY, seconds: 0 } : { negative: fromNine < 0, days: 0, seconds: size }));
    } else if (before.duration) {
      list.push(durationText(before.duration));
    } else {
      list.push(durationText({ negative: before.seconds < 0, days: 0, seconds: Math.abs(before.seconds) }));
    }
    if (property(alarm, 'REPEAT')) notes.push({ line: alarm.line, message: 'an alarm’s repeats (REPEAT) are not kept' });
  }
  return list;
}

// The entry a VTODO, VEVENT or VJOURNAL stands for, without its id: { entry, uid, notes (by
// line) }. An exported component's X- properties give back what the standard ones cannot say.
export function readComponent(component) {
  const notes = [];
  const type = { VTODO: 'task', VEVENT: 'event', VJOURNAL: 'note' }[component.name];
  const entry = { template_type: type, title: firstText(component, 'SUMMARY') ?? '', description: '', tags: [], frequency: null, event_date: null, details: {} };
  const details = entry.details;
  for (const categories of properties(component, 'CATEGORIES')) entry.tags.push(...textList(categories.value));
  const uid = firstText(component, 'UID');
  if (type === 'note') {
    details.body = firstText(component, 'DESCRIPTION') ?? '';
  } else {
    entry.description = firstText(component, 'DESCRIPTION') ?? '';
    const dated = property(component, type === 'task' ? 'DUE' : 'DTSTART') ?? (type === 'task' ? property(component, 'DTSTART') : undefined);
    let start = null;
    if (dated) {
      const read = dateOf(dated);
      if (read.note) notes.push({ line: dated.line, message: read.note });
      start = read.day ? { date: dateOfDay(read.day), allDay: true, day: read.day } : { date: read.date, allDay: false };
      entry.event_date = start.date.toISOString();
      if (start.allDay) details.all_day = start.day;
    }
    let end = null;
    if (type === 'task') {
      const status = firstText(component, 'STATUS')?.toUpperCase();
      const completed = property(component, 'COMPLETED');
      details.done = status === 'COMPLETED' || (status === undefined && completed !== undefined);
      details.done_at = details.done && completed ? dateOf(completed).date?.toISOString() ?? null : null;
      const priority = priorityIn(Number(firstText(component, 'PRIORITY')));
      if (priority) details.priority = priority;
    } else {
      details.place = firstText(component, 'LOCATION') ?? '';
      const dtend = property(component, 'DTEND');
      const duration = property(component, 'DURATION');
      if (start && dtend) {
        const read = dateOf(dtend);
        end = read.day ? dateOfDay(read.day) : read.date;
      } else if (start && duration) {
        const { negative, days, seconds } = durationOf(duration);
        const sign = negative ? -1 : 1;
        end = new Date(new Date(start.date.getFullYear(), start.date.getMonth(), start.date.getDate() + sign * days, start.date.getHours(), start.date.getMinutes(), start.date.getSeconds()).getTime() + sign * seconds * 1000);
      }
      if (end && start && end > start.date) {
        if (start.allDay) {
          const last = dayKey(startOfDay(end, -1));
          if (last > start.day) details.end = last;
        } else details.end = end.toISOString();
      }
    }
    const rrule = property(component, 'RRULE');
    if (rrule && start) {
      const repeat = repeatOf(rrule, start, notes);
      if (repeat) details.repeat = repeat;
    }
    if (start && component.components.some((c) => c.name === 'VALARM')) {
      const remind = remindersOf(component, start, end, type === 'task', notes);
      if (remind.length) details.remind = remind;
    }
    for (const name of ['EXDATE', 'RDATE']) {
      const found = property(component, name);
      if (found) notes.push({ line: found.line, message: `${name} is not kept` });
    }
  }
  if (uid !== undefined && canonicalId(uid) === null) details.ical_uid = uid;

  const fields = property(component, 'X-ORVANTA-FIELDS');
  if (fields) Object.assign(entry, pick(readJsonText(fields), FIELDS));
  const kept = property(component, 'X-ORVANTA-DETAILS');
  if (kept) {
    const value = readJsonText(kept);
    if (!isPlainObject(value)) entry.details = value;
    else {
      Object.assign(details, value);
      const absent = kept.params['X-ORVANTA-ABSENT'];
      for (const key of [absent ?? []].flat().flatMap((names) => names.split(','))) if (!Object.hasOwn(value, key)) delete details[key];
    }
  }
  return { entry, uid, notes };
}

function pick(value, keys) {
  return isPlainObject(value) ? Object.fromEntries(keys.filter((key) => Object.hasOwn(value, key)).map((key) => [key, value[key]])) : {};
}

// An X- property's JSON, its numbers kept exactly as written.
function readJsonText(found) {
  try {
    return readJson(unescapeText(found.value));
  } catch {
    throw new CalendarError(`${found.name} holds no JSON`, found.line);
  }
}


// The id of an entry from a UID: the UID itself when it is an id, else one made from it (the same
// every time, so that importing a file again finds the entries it made).
export async function idOfUid(uid) {
  const id = canonicalId(uid);
  if (id) return id;
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(`orvanta ical ${uid}`)));
  bytes[6] = (bytes[6] & 0x0f) | 0x80; // version 8: made by this program's own rule
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes.slice(0, 16)].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

// The entries of a calendar file: { items: [{ entry, where ("line 12"), notes }], left: [{ where,
// message }] } (what was left out, and why). Throws a CalendarError for text that is no
// iCalendar, naming its line.
export async function importCalendar(text) {
  const calendar = readCalendar(text);
  const items = [];
  const left = [];
  const seen = new Map();
  for (const component of calendar.components) {
    const where = `line ${component.line}`;
    if (component.name === 'VTIMEZONE') continue;
    if (!['VTODO', 'VEVENT', 'VJOURNAL'].includes(component.name)) {
      left.push({ where, message: `a ${component.name} is no entry: left out` });
      continue;
    }
    if (property(component, 'RECURRENCE-ID')) {
      left.push({ where, message: 'a changed occurrence of a repeating entry (RECURRENCE-ID) is not kept: left out' });
      continue;
    }
    try {
      const { entry, uid, notes } = readComponent(component);
      entry.id = await idOfUid(uid ?? `${component.line} ${entry.title} ${entry.event_date}`);
      if (uid === undefined) notes.push({ line: component.line, message: 'it has no UID: importing the file again finds it only while it stays on the same line' });
      if (seen.has(entry.id)) {
        left.push({ where, message: `a second component with the UID of line ${seen.get(entry.id)}: left out` });
        continue;
      }
      seen.set(entry.id, component.line);
      items.push({ entry, where, notes: notes.map((note) => ({ where: `line ${note.line}`, message: note.message })) });
    } catch (error) {
      if (!(error instanceof CalendarError)) throw error;
      left.push({ where: error.line ? `line ${error.line}` : where, message: `${error.message.replace(/^Line \d+: /, '')}: left out` });
    }
  }
  return { items, left };
}
