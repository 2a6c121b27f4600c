// Quick add: one line such as "Dentist fri 3pm #health" read as an entry to create. It
// understands a leading template word (task, habit, event, note; a task without one), #tags,
// today and tomorrow, weekday names (the coming one: 1 to 7 days ahead), a date (2027-01-05, or
// the locale's short form, such as 1/5/2027 or 5.1.), a time (15:00, 3pm, 3:30 pm), and "at" or
// "on" just before a time or a day; the words for days and weekdays in English and in the
// person's language. Dates and times are taken only by the templates that have a date (task,
// event), the first of each only; anything not understood stays in the title. No DOM and no
// clock: callers pass now, the locale and the week start.
import { startOfDay } from './dates.js';

const TEMPLATE_WORDS = ['task', 'habit', 'event', 'note'];
const DATED = ['task', 'event'];
const ENGLISH_DAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

// The words of a locale, made once per locale: weekday names (long, short, and the first three
// letters of the English ones), today and tomorrow, and the short date's order and separator.
const words = new Map();

function wordsOf(locale) {
  let made = words.get(locale);
  if (made) return made;
  const weekdays = new Map();
  const add = (name, day) => {
    const clean = name.toLocaleLowerCase(locale).replace(/\.$/, '');
    if (clean && !weekdays.has(clean)) weekdays.set(clean, day);
  };
  ENGLISH_DAYS.forEach((name, day) => {
    add(name, day);
    add(name.slice(0, 3), day);
  });
  add('tues', 2);
  add('thur', 4);
  add('thurs', 4);
  for (const style of ['long', 'short']) {
    const format = new Intl.DateTimeFormat(locale, { weekday: style });
    for (let day = 0; day < 7; day++) add(format.format(new Date(2030, 0, 6 + day)), day); // 6 January 2030 is a Sunday
  }
  const relative = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  const days = new Map([
    ['today', 0],
    ['tomorrow', 1],
    [relative.format(0, 'day').toLocaleLowerCase(locale), 0],
    [relative.format(1, 'day').toLocaleLowerCase(locale), 1],
  ]);
  // The short date: the order of day, month and year in the locale's numeric date, and the
  // character between them.
  const parts = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'numeric', day: 'numeric' }).formatToParts(new Date(2030, 10, 22));
  const order = parts.filter((part) => ['day', 'month', 'year'].includes(part.type)).map((part) => part.type);
  const separator = parts.find((part) => part.type === 'literal')?.value.trim() || '/';
  const sep = separator.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  made = { weekdays, days, order, shortDate: new RegExp(`^(\\d{1,4})${sep}(\\d{1,2})(?:${sep}(\\d{0,4}))?$`) };
  words.set(locale, made);
  return made;
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME = /^([01]?\d|2[0-3]):([0-5]\d)$/;
const TIME_12 = /^(1[0-2]|0?[1-9])(?::([0-5]\d))?\s?(am|pm|a\.m\.|p\.m\.)$/i;
const MERIDIEM = /^(am|pm|a\.m\.|p\.m\.)$/i;

// A local Date for year, month (1 to 12) and day, or null when that day does not exist.
function validDay(year, month, day) {
  const date = new Date(year, month - 1, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

function readDate(token, now, locale) {
  const { weekdays, days, order, shortDate } = wordsOf(locale);
  const word = token.toLocaleLowerCase(locale).replace(/[.,]$/, '');
  if (days.has(word)) return startOfDay(now, days.get(word));
  if (weekdays.has(word)) {
    const ahead = (weekdays.get(word) - now.getDay() + 7) % 7 || 7;
    return startOfDay(now, ahead);
  }
  let match = ISO_DATE.exec(token);
  if (match) return validDay(Number(match[1]), Number(match[2]), Number(match[3]));
  match = shortDate.exec(token.replace(/,$/, ''));
  if (!match) return null;
  const values = {};
  const numbers = [match[1], match[2], match[3]];
  order.forEach((part, i) => (values[part] = numbers[i]));
  if (!values.day || !values.month) return null;
  const today = startOfDay(now);
  if (values.year) {
    const year = values.year.length <= 2 ? 2000 + Number(values.year) : Number(values.year);
    return values.year.length === 3 ? null : validDay(year, Number(values.month), Number(values.day));
  }
  // No year: the next such day, today included.
  const date = validDay(now.getFullYear(), Number(values.month), Number(values.day));
  if (date && date < today) return validDay(now.getFullYear() + 1, Number(values.month), Number(values.day));
  return date;
}

// [hours, minutes] of a time token (with the next token when it is "am" or "pm"), and how many
// tokens it took; null when it is none.
function readTime(token, next) {
  let match = TIME.exec(token);
  if (match) return { time: [Number(match[1]), Number(match[2])], used: 1 };
  const joined = next && MERIDIEM.test(next) && /^\d{1,2}(:\d{2})?$/.test(token) ? `${token}${next}` : null;
  match = TIME_12.exec(joined ?? token);
  if (!match) return null;
  const pm = match[3].toLowerCase().startsWith('p');
  const hours = (Number(match[1]) % 12) + (pm ? 12 : 0);
  return { time: [hours, Number(match[2] ?? 0)], used: joined ? 2 : 1 };
}

// What a line asks for: { template, title, tags, day (a local Date at midnight, or null), time
// ([hours, minutes] or null) }. A time without a day is today.
export function parseQuickAdd(text, { now, locale = navigator.language } = {}) {
  const tokens = text.trim().split(/\s+/).filter(Boolean);
  let template = 'task';
  if (tokens.length > 1 && TEMPLATE_WORDS.includes(tokens[0].toLowerCase())) template = tokens.shift().toLowerCase();
  const dated = DATED.includes(template);
  const title = [];
  const tags = [];
  let day = null;
  let time = null;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    const lower = token.toLowerCase();
    if (token.length > 1 && token.startsWith('#')) {
      if (!tags.includes(token.slice(1))) tags.push(token.slice(1));
      continue;
    }
    if (dated) {
      // "at 3pm", "on friday": the little word goes with what follows it.
      const connector = (lower === 'at' || lower === 'on') && i + 1 < tokens.length;
      const at = connector ? i + 1 : i;
      if (!time) {
        const found = readTime(tokens[at], tokens[at + 1]);
        if (found && (!connector || lower === 'at')) {
          time = found.time;
          i = at + found.used - 1;
          continue;
        }
      }
      if (!day) {
        const found = readDate(tokens[at], now, locale);
        if (found && (!connector || lower === 'on')) {
          day = found;
          i = at;
          continue;
        }
      }
    }
    title.push(token);
  }
  if (time && !day) day = startOfDay(now);
  return { template, title: title.join(' '), tags, day, time };
}

// The entry to create for a parsed line: the API's fields, with a whole day stored as the local
// midnight starting it and details.all_day (see templates.js for the details of each template).
export function entryFromQuickAdd({ template, title, tags, day, time }) {
  let eventDate = null;
  if (day) {
    const date = new Date(day);
    if (time) date.setHours(time[0], time[1]);
    eventDate = date.toISOString();
  }
  const allDay = Boolean(day && !time);
  const details = {
    task: { done: false, done_at: null, ...(allDay ? { all_day: true } : {}) },
    habit: { checkins: [] },
    event: { place: '', ...(allDay ? { all_day: true } : {}) },
    note: { body: '' },
  }[template];
  return {
    template_type: template,
    title,
    description: '',
    tags,
    frequency: template === 'habit' ? 'daily' : null,
    event_date: eventDate,
    details,
  };
}

