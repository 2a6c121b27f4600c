// Quick add: one line such as "Dentist fri 3pm #health" read as an entry to create, and the parts
// it read (each a chip the person can remove, which puts its words back in the title). It reads:
// a template word followed by a colon ("event: Team lunch fri"; a task without one, and an event
// when the line gives a time range); #tags ("#a, #b" is two); days (today, tomorrow, the day after
// tomorrow, tonight, a weekday: the coming one, next <weekday>: that day of next week, next week:
// its first working day, in N days or weeks, 2027-01-05, the locale's short date such as 1/5,
// 1/5/2027 or 5.1., a month's name with a day: "april 15", "15. April"); times (15:00, 3pm,
// 3:30 pm, noon, midnight, "20 Uhr" in the locale's words); ranges ("10-11am", "22:00-03:00");
// "at", "on" and "by" just before a time or a day; repeats ("every day", "every 2 weeks", "every
// monday", "every weekday", "every month"). The words for days, months and relative days come in
// English and, from the browser's own texts (Intl), in the person's language. Numbers, fractions
// and versions that are no date ("1/2 kg", "1.5") stay in the title. Dates are taken only by the
// templates that have a date (task, event), the first of each only; a time already past today
// without a day means tomorrow. No DOM and no clock: callers pass now, the locale and its week.
import { anchorText, WEEKDAYS } from './repeats.js';
import { dayKey, nextWeekStart, startOfDay, weekOf } from './dates.js';

export const TEMPLATE_WORDS = ['task', 'habit', 'event', 'note'];
const DATED = ['task', 'event'];
const ENGLISH_DAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const ENGLISH_MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october', 'november', 'december'];
// The evening "tonight" stands for.
const TONIGHT = [20, 0];
// Units after a fraction that make it a quantity ("1/2 kg"), and fractions read as such alone.
const MEASURES = new Set(['kg', 'g', 'mg', 'lb', 'lbs', 'oz', 'l', 'ml', 'dl', 'cl', 'cup', 'cups', 'tsp', 'tbsp', 'km', 'm', 'cm', 'mm', 'mi', 'mile', 'miles', 'h', 'hr', 'hrs', 'hour', 'hours', 'min']);
const FRACTION_DENOMINATORS = new Set([2, 3, 4, 8]);

const clean = (text, locale) => text.toLocaleLowerCase(locale).replace(/[.,;:!?]+$/, '');
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

// ---- The words of a locale, made once per locale

const words = new Map();

function wordsOf(locale) {
  let made = words.get(locale);
  if (made) return made;
  const lower = (text) => clean(text, locale);
  const weekdays = new Map();
  const addDay = (name, day) => {
    if (name && !weekdays.has(lower(name))) weekdays.set(lower(name), day);
  };
  ENGLISH_DAYS.forEach((name, day) => {
    addDay(name, day);
    addDay(name.slice(0, 3), day);
  });
  [['tues', 2], ['thur', 4], ['thurs', 4], ['weds', 3]].forEach(([name, day]) => addDay(name, day));
  for (const style of ['long', 'short']) {
    const format = new Intl.DateTimeFormat(locale, { weekday: style });
    for (let day = 0; day < 7; day++) addDay(format.format(new Date(2030, 0, 6 + day)), day); // 6 January 2030 is a Sunday
  }

  const months = new Map();
  const addMonth = (name, month) => {
    if (name && !/\d/.test(name) && !months.has(lower(name))) months.set(lower(name), month);
  };
  ENGLISH_MONTHS.forEach((name, month) => {
    addMonth(name, month);
    addMonth(name.slice(0, 3), month);
  });
  addMonth('sept', 8);
  for (const style of ['long', 'short']) {
    const alone = new Intl.DateTimeFormat(locale, { month: style });
    const withDay = new Intl.DateTimeFormat(locale, { month: style, day: 'numeric' });
    for (let month = 0; month < 12; month++) {
      const date = new Date(2030, month, 15);
      addMonth(alone.format(date), month);
      addMonth(withDay.formatToParts(date).find((part) => part.type === 'month')?.value, month);
    }
  }

  // Relative days and weeks: English, and the locale's own ("morgen", "übermorgen", "nächste
  // Woche", "in 3 Tagen").
  const phrases = new Map([
    ['today', { days: 0 }],
    ['tomorrow', { days: 1 }],
    ['day after tomorrow', { days: 2 }],
    ['the day after tomorrow', { days: 2 }],
    ['tonight', { days: 0, time: TONIGHT }],
    ['next week', { nextWeek: true }],
  ]);
  const auto = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  for (const days of [0, 1, 2]) {
    const text = lower(auto.format(days, 'day'));
    if (!/\d/.test(text) && !phrases.has(text)) phrases.set(text, { days });
  }
  const nextWeek = lower(auto.format(1, 'week'));
  if (!/\d/.test(nextWeek)) phrases.set(nextWeek, { nextWeek: true });
  // "in N days": the locale's forms of it, each as a pattern with the number taken out.
  const counts = [{ pattern: /^in (\d+|an?) (days?|weeks?)$/, unit: null }];
  const always = new Intl.RelativeTimeFormat(locale, { numeric: 'always' });
  for (const unit of ['day', 'week']) {
    const seen = new Set();
    for (const n of [1, 2, 3, 5, 11, 21, 22, 25]) {
      const form = lower(always.format(n, unit)).replace(/\s+/g, ' ');
      const pattern = escape(form).replace(String(n), '(\\d+)');
      if (!form.includes(String(n)) || seen.has(pattern)) continue;
      seen.add(pattern);
      counts.push({ pattern: new RegExp(`^${pattern}$`), unit });
    }
  }
  const longest = Math.max(...[...phrases.keys()].map((phrase) => phrase.split(' ').length), 3);

  // The short date: the order of day, month and year in the locale's numeric date, and the
  // character between them; a locale writing "5.1." ends a date without a year with it.
  const parts = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'numeric', day: 'numeric' }).formatToParts(new Date(2030, 10, 22));
  const order = parts.filter((part) => ['day', 'month', 'year'].includes(part.type)).map((part) => part.type);
  const separator = parts.find((part) => part.type === 'literal')?.value.trim() || '/';
  const sep = escape(separator);
  const shortDate = separator === '.' ? new RegExp(`^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})?$`) : new RegExp(`^(\\d{1,4})${sep}(\\d{1,2})(?:${sep}(\\d{2}|\\d{4}))?$`);
  // The word the locale writes after an hour ("20 Uhr", "20 h"), if any.
  const hourWord = lower(
    new Intl.DateTimeFormat(locale, { hour: 'numeric', hourCycle: 'h23' })
      .formatToParts(new Date(2030, 0, 1, 20))
      .filter((part) => part.type === 'literal')
      .map((part) => part.value)
      .join('')
      .trim(),
  );
  made = { weekdays, months, phrases, counts, longest, order, shortDate, dateSeparator: separator, hourWord };
  words.set(locale, made);
  return made;
}

// ---- Reading values

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_24 = /^([01]?\d|2[0-3]):([0-5]\d)$/;
const TIME_12 = /^(1[0-2]|0?[1-9])(?::([0-5]\d))?\s?(am|pm|a\.m\.|p\.m\.)$/i;
const HOUR = /^(\d{1,2})(?::(\d{2}))?$/;
const MERIDIEM = /^(am|pm|a\.m\.|p\.m\.)$/i;
const RANGE = /^(\d{1,2}(?::\d{2})?(?:am|pm)?)[-–](\d{1,2}(?::\d{2})?(?:am|pm)?)$/i;

// A local Date for year, month (1 to 12) and day, or null when that day does not exist.
function validDay(year, month, day) {
  const date = new Date(year, month - 1, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

// The next such day without a year: this year's, or next year's once it is past.
function nextDay(now, month, day) {
  const today = startOfDay(now);
  const date = validDay(now.getFullYear(), month, day);
  if (date && date >= today) return date;
  return validDay(now.getFullYear() + 1, month, day) ?? validDay(now.getFullYear() + 4 - (now.getFullYear() % 4), month, day);
}

// A time text as [hours, minutes]: "15:00", "3pm", "3:30 pm", "noon", "midnight" ([24, 0]: the
// end of the day named).
function readTime(text) {
  const word = text.toLowerCase();
  if (word === 'noon') return [12, 0];
  if (word === 'midnight') return [24, 0];
  let match = TIME_24.exec(text);
  if (match) return [Number(match[1]), Number(match[2])];
  match = TIME_12.exec(text);
  if (!match) return null;
  const pm = match[3].toLowerCase().startsWith('p');
  return [(Number(match[1]) % 12) + (pm ? 12 : 0), Number(match[2] ?? 0)];
}

// A range's two halves ("10", "11am"): the start takes the end's am or pm when it has none and
// that keeps it before the end. At least one half must be a time on its own (a colon or am/pm).
function readRange(first, second) {
  const meridiem = (text) => /(am|pm)$/i.exec(text)?.[1].toLowerCase() ?? null;
  const bare = (text) => HOUR.test(text) && !text.includes(':');
  if (bare(first) && bare(second)) return null;
  const end = readTime(second) ?? (bare(second) && meridiem(first) ? readTime(`${second}${meridiem(first)}`) : null);
  if (!end) return null;
  let start = readTime(first);
  if (!start && bare(first)) {
    const theirs = meridiem(second);
    if (!theirs) return null;
    const same = readTime(`${first}${theirs}`);
    const other = readTime(`${first}${theirs === 'am' ? 'pm' : 'am'}`);
    start = same && same[0] * 60 + same[1] <= end[0] * 60 + end[1] ? same : other;
  }
  return start ? { time: start, endTime: end } : null;
}

// ---- The line, token by token

function tokenize(text) {
  return [...text.matchAll(/\S+/g)].map((match) => ({ text: match[0], start: match.index, end: match.index + match[0].length }));
}

// What starts at token i, as { kind, used (tokens), ...values }, or null. `state` says what was
// found already (the first day, time and repeat are taken, later ones stay in the title).
function readAt(tokens, i, context, state) {
  const token = tokens[i].text;
  if (/^#[^#\s]/.test(token)) {
    const tag = token.slice(1).replace(/[,;.!?]+$/, '');
    if (tag) return { kind: 'tag', used: 1, tag };
  }
  if (!state.dated) return state.habit && !state.repeated ? readRepeatWords(tokens, i, context, true) : null;
  const lower = clean(token, context.locale);
  if (!state.repeated && lower === 'every') {
    const found = readRepeatWords(tokens, i, context, false);
    if (found) return found;
  }
  // "at 3pm", "on friday", "by 5.2.": the little word goes with what follows it.
  if (['at', 'on', 'by'].includes(lower) && i + 1 < tokens.length) {
    const time = () => readTimeAt(tokens, i + 1, context, state);
    const date = () => readDateAt(tokens, i + 1, context, state, true);
    const found = lower === 'at' ? time() : lower === 'on' ? date() : (date() ?? time());
    if (found) return { ...found, used: found.used + 1 };
  }
  return readTimeAt(tokens, i, context, state) ?? readDateAt(tokens, i, context, state, false);
}

function readTimeAt(tokens, i, context, state) {
  if (state.time) return null;
  const { hourWord } = wordsOf(context.locale);
  const text = (k) => tokens[i + k]?.text ?? '';
  const next = clean(text(1), context.locale);
  // A range in one token ("10-11am", "22:00-03:00") or three ("10:00 - 11:00"), then perhaps "Uhr".
  const one = RANGE.exec(text(0));
  const three = !one && /^[-–]$/.test(text(1)) && text(2) ? [text(0), text(2)] : null;
  const halves = one ? [one[1], one[2]] : three;
  if (halves) {
    // "10-11 Uhr": the locale's hour word makes bare hours times of a 24-hour clock.
    const after = one ? 1 : 3;
    const worded = Boolean(hourWord) && clean(text(after), context.locale) === hourWord;
    const asHours = (half) => (HOUR.test(half) && !half.includes(':') ? `${half}:00` : half);
    const range = readRange(...halves) ?? (worded ? readRange(asHours(halves[0]), asHours(halves[1])) : null);
    if (range) return { kind: 'time', used: after + (worded ? 1 : 0), ...range };
  }
  // "3 pm", "20 Uhr", "20:30 Uhr", then one token.
  if (HOUR.test(text(0)) && MERIDIEM.test(text(1))) {
    const time = readTime(`${text(0)}${text(1)}`);
    if (time) return { kind: 'time', used: 2, time };
  }
  if (hourWord && next === hourWord) {
    const match = HOUR.exec(text(0));
    if (match && Number(match[1]) <= 23 && Number(match[2] ?? 0) <= 59) return { kind: 'time', used: 2, time: [Number(match[1]), Number(match[2] ?? 0)] };
  }
  const time = readTime(text(0).replace(/[,;]$/, ''));
  return time ? { kind: 'time', used: 1, time } : null;
}

function readDateAt(tokens, i, context, state, connected) {
  if (state.day) return null;
  const { now, locale, week } = context;
  const { weekdays, months, phrases, counts, longest, order, shortDate, dateSeparator } = wordsOf(locale);
  const token = tokens[i].text;
  const lower = clean(token, locale);
  // Phrases of several words first, the longest that fits.
  for (let n = Math.min(longest, tokens.length - i); n >= 1; n--) {
    const phrase = tokens
      .slice(i, i + n)
      .map((item) => clean(item.text, locale))
      .join(' ');
    const found = phrases.get(phrase);
    if (found) {
      const day = found.nextWeek ? nextWeekStart(now, week) : startOfDay(now, found.days);
      return { kind: 'day', used: n, day, time: found.time ?? null };
    }
    for (const { pattern, unit } of counts) {
      const match = pattern.exec(phrase);
      if (!match) continue;
      const count = /^\d+$/.test(match[1]) ? Number(match[1]) : 1;
      const weeks = unit ? unit === 'week' : match[2].startsWith('week');
      if (count > 3650) continue;
      return { kind: 'day', used: n, day: startOfDay(now, count * (weeks ? 7 : 1)) };
    }
  }
  if (weekdays.has(lower)) {
    const ahead = (weekdays.get(lower) - now.getDay() + 7) % 7 || 7;
    return { kind: 'day', used: 1, day: startOfDay(now, ahead) };
  }
  // "next monday": that day of next week, as the locale counts weeks.
  if (lower === 'next' && tokens[i + 1] && weekdays.has(clean(tokens[i + 1].text, locale))) {
    const weekday = weekdays.get(clean(tokens[i + 1].text, locale));
    const start = startOfDay(nextWeekStart(now, { firstDay: week.firstDay, weekend: [] }));
    return { kind: 'day', used: 2, day: startOfDay(start, (weekday - start.getDay() + 7) % 7) };
  }
  let match = ISO_DATE.exec(token.replace(/[,;]$/, ''));
  if (match) {
    const day = validDay(Number(match[1]), Number(match[2]), Number(match[3]));
    return day ? { kind: 'day', used: 1, day } : null;
  }
  const found = readMonthName(tokens, i, context, months) ?? readShortDate(tokens, i, context, { order, shortDate, dateSeparator, connected });
  return found;
}

// "april 15", "apr 15th", "15 april", "15. April", each perhaps with a year after it.
function readMonthName(tokens, i, { now, locale }, months) {
  const text = (k) => tokens[i + k]?.text ?? '';
  const dayOf = (value) => /^(\d{1,2})(?:st|nd|rd|th|\.)?,?$/i.exec(value)?.[1];
  const year = (k) => (/^\d{4}$/.test(text(k).replace(/,$/, '')) ? Number(text(k).replace(/,$/, '')) : null);
  let month = months.get(clean(text(0), locale));
  let day = dayOf(text(1));
  let used = 2;
  if (month === undefined || !day) {
    day = dayOf(text(0));
    month = months.get(clean(text(1), locale));
    if (month === undefined || !day) return null;
  }
  const given = year(2);
  if (given) used = 3;
  const date = given ? validDay(given, month + 1, Number(day)) : nextDay(now, month + 1, Number(day));
  return date ? { kind: 'day', used, day: date } : null;
}

// The locale's short date: "1/20", "1/20/2030", "5.1.", "5.1.2030". A proper fraction such as
// "1/2" or "3/4", or a number before a measure ("1/3 cup"), is no date unless "on" or "by" says so.
function readShortDate(tokens, i, { now }, { order, shortDate, dateSeparator, connected }) {
  const token = tokens[i].text.replace(/,$/, '');
  const match = shortDate.exec(token);
  if (!match) return null;
  const values = {};
  [match[1], match[2], match[3]].forEach((number, k) => (values[order[k]] = number));
  if (!values.day || !values.month) return null;
  if (dateSeparator === '/' && !values.year && !connected) {
    const [a, b] = [Number(match[1]), Number(match[2])];
    const measure = MEASURES.has(tokens[i + 1]?.text.toLowerCase());
    if (measure || (a < b && FRACTION_DENOMINATORS.has(b))) return null;
  }
  const day = values.year
    ? validDay(values.year.length === 2 ? 2000 + Number(values.year) : Number(values.year), Number(values.month), Number(values.day))
    : nextDay(now, Number(values.month), Number(values.day));
  return day ? { kind: 'day', used: 1, day } : null;
}

// "every day", "every 2 weeks", "every other week", "every monday", "every weekday", "every
// month", "every year"; for a habit only a day, a week or a month (its frequency).
function readRepeatWords(tokens, i, { locale }, habit) {
  if (clean(tokens[i].text, locale) !== 'every') return null;
  const words = tokens.slice(i + 1, i + 3).map((token) => clean(token.text, locale));
  const unit = (word) => /^(day|week|month|year)s?$/.exec(word ?? '')?.[1] ?? null;
  let repeat = null;
  let used = 2;
  if (unit(words[0])) repeat = { every: 1, unit: unit(words[0]) };
  else if ((/^\d+$/.test(words[0] ?? '') || words[0] === 'other') && unit(words[1])) {
    const every = words[0] === 'other' ? 2 : Number(words[0]);
    if (every >= 1 && every <= 999) repeat = { every, unit: unit(words[1]) };
    used = 3;
  } else if (!habit && words[0] === 'weekday') repeat = { every: 1, unit: 'week', days: ['mon', 'tue', 'wed', 'thu', 'fri'] };
  else if (!habit && wordsOf(locale).weekdays.has(words[0] ?? '')) {
    repeat = { every: 1, unit: 'week', days: [WEEKDAYS[wordsOf(locale).weekdays.get(words[0])]] };
  }
  if (!repeat) return null;
  if (habit) {
    const frequency = { day: 'daily', week: 'weekly', month: 'monthly' }[repeat.unit];
    return frequency && repeat.every === 1 ? { kind: 'repeat', used, frequency } : null;
  }
  return { kind: 'repeat', used, repeat };
}

// ---- The line as a whole

// The template a line names before a colon ("event: Team lunch"), or null.
function templateWord(tokens) {
  const match = /^([a-z]+):$/i.exec(tokens[0]?.text ?? '');
  const word = match?.[1].toLowerCase();
  return tokens.length > 1 && TEMPLATE_WORDS.includes(word) ? word : null;
}

// A part's key: what it is and where its words stand, so that a part the person removed stays
// removed while the line is edited elsewhere.
const keyOf = (kind, tokens, i, used) => `${kind}@${tokens[i].start}:${tokens.slice(i, i + used).map((token) => token.text).join(' ')}`;

// What a line asks for: { template, named (the template came from the line or the person, not
// guessed), title, tags, day (a local Date at midnight, or null), time ([hours, minutes] or null),
// endTime (the end of a range, or null), repeat (for details.repeat, without its anchor, or null),
// frequency (a habit's, or null), parts: [{ key, kind ('template', 'tag', 'day', 'time',
// 'repeat'), text (the words read) }] }. `ignore` holds the keys of parts the person removed (their
// words stay in the title); `template` the one chosen in the preview, if any.
export function parseQuickAdd(text, { now, locale = navigator.language, week = weekOf(locale), ignore = new Set(), template: chosen = null } = {}) {
  const tokens = tokenize(text);
  const parts = [];
  let template = chosen;
  let first = 0;
  const word = templateWord(tokens);
  if (word) {
    const key = keyOf('template', tokens, 0, 1);
    if (!ignore.has(key)) {
      template ??= word;
      first = 1;
      parts.push({ key, kind: 'template', text: tokens[0].text });
    }
  }
  const named = template !== null;
  const guess = template ?? 'task';
  const state = { dated: DATED.includes(guess), habit: guess === 'habit', day: null, time: null, endTime: null, repeated: false, repeat: null, frequency: null };
  const context = { now, locale, week };
  const title = [];
  const tags = [];
  for (let i = first; i < tokens.length; ) {
    const found = readAt(tokens, i, context, state);
    if (!found) {
      title.push(tokens[i].text);
      i++;
      continue;
    }
    const key = keyOf(found.kind, tokens, i, found.used);
    const words = tokens.slice(i, i + found.used).map((token) => token.text);
    i += found.used;
    if (ignore.has(key)) {
      title.push(...words);
      continue;
    }
    if (found.kind === 'tag') {
      if (!tags.includes(found.tag)) tags.push(found.tag);
    } else if (found.kind === 'day') {
      state.day = found.day;
      if (found.time && !state.time) state.time = found.time;
    } else if (found.kind === 'time') {
      state.time = found.time;
      state.endTime = found.endTime ?? null;
    } else if (found.kind === 'repeat') {
      state.repeated = true;
      state.repeat = found.repeat ?? null;
      state.frequency = found.frequency ?? null;
    }
    parts.push({ key, kind: found.kind, text: words.join(' ') });
  }
  // A range without a template word is an event.
  if (!named && state.endTime) template = 'event';
  template ??= 'task';
  let { day } = state;
  const { time, repeat } = state;
  if (!day && (time || repeat)) day = firstDay(now, time, repeat);
  return {
    template,
    named,
    title: title.join(' '),
    tags,
    day,
    time,
    endTime: template === 'event' ? state.endTime : null,
    repeat,
    frequency: state.frequency,
    parts,
  };
}

// The day of a time or a repeat given without one: today, or tomorrow when the time is past
// already; for chosen weekdays the first of them from today on.
function firstDay(now, time, repeat) {
  const past = (day) => Boolean(time) && new Date(day.getFullYear(), day.getMonth(), day.getDate(), time[0], time[1]) <= now;
  for (let ahead = 0; ahead < 8; ahead++) {
    const day = startOfDay(now, ahead);
    if ((!repeat?.days || repeat.days.includes(WEEKDAYS[day.getDay()])) && !past(day)) return day;
  }
  return startOfDay(now);
}

// The entry to create for a parsed line: the API's fields, a whole day stored as the local
// midnight starting it and named in details.all_day, a range's end in details.end, a repeat with
// its anchor (see templates.js for the details of each template).
export function entryFromQuickAdd({ template, title, tags, day, time, endTime, repeat, frequency }) {
  let start = null;
  let end = null;
  if (day) {
    start = new Date(day);
    if (time) start.setHours(time[0], time[1]);
    if (time && endTime) {
      end = new Date(day);
      end.setHours(endTime[0], endTime[1]);
      if (end <= start) end = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1, endTime[0], endTime[1]);
    }
  }
  const allDay = start && !time ? { all_day: dayKey(day) } : {};
  const repeats = start && repeat ? { repeat: { ...repeat, anchor: anchorText(time ? start : day, !time) } } : {};
  const details = {
    task: () => ({ done: false, done_at: null, ...allDay, ...repeats, ...(repeats.repeat ? { completions: [] } : {}) }),
    habit: () => ({ checkins: [] }),
    event: () => ({ place: '', ...allDay, ...(end ? { end: end.toISOString() } : {}), ...repeats }),
    note: () => ({ body: '' }),
  }[template]();
  return {
    template_type: template,
    title,
    description: '',
    tags,
    frequency: template === 'habit' ? (frequency ?? 'daily') : null,
    event_date: start ? start.toISOString() : null,
    details,
  };
}
