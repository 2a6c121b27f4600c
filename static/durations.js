// Durations as reminders are written in `details.remind`: ISO 8601's PnW or PnDTnHnMnS ("PT15M",
// "P1D", "PT1H30M", "PT0M"), with a leading "-" for a time after instead of before. Days are
// calendar days (the same local time that many days earlier), hours, minutes and seconds elapsed
// time. orvanta-remind reads them with the same rules and messages (tests/fixtures/durations.json
// holds the cases both are tested against). No DOM here.

// The largest number a component may have.
export const MAX_NUMBER = 999999;

const DESIGNATORS = [
  { letter: 'W', time: false, days: 7, seconds: 0 },
  { letter: 'D', time: false, days: 1, seconds: 0 },
  { letter: 'H', time: true, days: 0, seconds: 3600 },
  { letter: 'M', time: true, days: 0, seconds: 60 },
  { letter: 'S', time: true, days: 0, seconds: 1 },
];

const isDigit = (c) => c >= '0' && c <= '9';

// { negative, days, seconds }, or { error: { message, position } } (position: the characters read
// before the fault).
export function parseDuration(text) {
  if (typeof text !== 'string') return { error: { message: 'expected "P"', position: 0 } };
  let at = 0;
  const error = (message) => ({ error: { message, position: at } });
  const duration = { negative: false, days: 0, seconds: 0 };
  if (text[at] === '-') {
    duration.negative = true;
    at++;
  }
  if (text[at] !== 'P') return error('expected "P"');
  at++;
  let inTime = false;
  let any = false;
  let weeks = false;
  let next = 0;
  while (at < text.length) {
    if (text[at] === 'T') {
      if (inTime) return error('a second "T"');
      if (weeks) return error('weeks stand alone');
      inTime = true;
      at++;
      if (at === text.length) return error('"T" without a time');
      continue;
    }
    if (!isDigit(text[at])) return error('expected a number');
    let number = 0;
    while (at < text.length && isDigit(text[at])) {
      number = number * 10 + Number(text[at]);
      if (number > MAX_NUMBER) return error('the number is too large');
      at++;
    }
    const expected = inTime ? 'expected H, M or S' : 'expected W or D';
    const found = DESIGNATORS.findIndex((d) => d.letter === text[at] && d.time === inTime);
    if (found < 0) return error(expected);
    if (weeks || (DESIGNATORS[found].letter === 'W' && any)) return error('weeks stand alone');
    if (found < next) return error('out of order, or twice');
    weeks = DESIGNATORS[found].letter === 'W';
    duration.days += number * DESIGNATORS[found].days;
    duration.seconds += number * DESIGNATORS[found].seconds;
    next = found + 1;
    any = true;
    at++;
  }
  if (!any) return error('expected a number');
  return duration;
}

export function isDuration(text) {
  return !parseDuration(text).error;
}

// The text the page writes for a duration: days, then hours, minutes and seconds, each only when
// not 0 ("P1D", "PT1H30M"); no time at all is "PT0M".
export function durationText({ negative = false, days = 0, seconds = 0 }) {
  let time = '';
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  if (hours) time += `${hours}H`;
  if (minutes) time += `${minutes}M`;
  if (rest) time += `${rest}S`;
  const body = `${days ? `${days}D` : ''}${time ? `T${time}` : ''}` || 'T0M';
  return `${negative && body !== 'T0M' ? '-' : ''}P${body}`;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// "at the time", "15 min before", "1 hour before", "1 day before", "1 day 2 hours before",
// "5 min after": a reminder in words, or null for a text that is no duration.
export function durationWords(text) {
  const duration = parseDuration(text);
  if (duration.error) return null;
  const { negative, days, seconds } = duration;
  if (!days && !seconds) return 'at the time';
  const parts = [];
  if (days % 7 === 0 && days && !seconds) parts.push(plural(days / 7, 'week'));
  else if (days) parts.push(plural(days, 'day'));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (hours) parts.push(plural(hours, 'hour'));
  if (minutes) parts.push(`${minutes} min`);
  if (seconds % 60) parts.push(`${seconds % 60} s`);
  return `${parts.join(' ')} ${negative ? 'after' : 'before'}`;
}

const UNIT_SECONDS = { s: 1, sec: 1, secs: 1, second: 1, seconds: 1, m: 60, min: 60, mins: 60, minute: 60, minutes: 60, h: 3600, hr: 3600, hrs: 3600, hour: 3600, hours: 3600 };
const UNIT_DAYS = { d: 1, day: 1, days: 1, w: 7, wk: 7, wks: 7, week: 7, weeks: 7 };

// A reminder in a person's words at the start of `words` (lower case): "15m", "15 min", "2 hours",
// "1d", "1 week", "2 days 3 hours", "PT15M", each perhaps followed by "before" or "after" (before
// when neither): { text (the duration as the page writes it), used (words read) }, or null.
export function readReminderWords(words) {
  let used = 0;
  let duration = null;
  const iso = parseDuration((words[0] ?? '').toUpperCase());
  if (/^-?p/i.test(words[0] ?? '') && !iso.error) {
    duration = iso;
    used = 1;
  } else {
    // Groups of a number and a unit, written together ("15m") or apart ("15 min").
    const total = { negative: false, days: 0, seconds: 0 };
    for (;;) {
      const joined = /^(\d{1,6})([a-z]+)$/.exec(words[used] ?? '');
      const apart = /^\d{1,6}$/.test(words[used] ?? '');
      const [number, unit, count] = joined ? [joined[1], joined[2], 1] : apart ? [words[used], words[used + 1], 2] : [];
      if (!(Object.hasOwn(UNIT_SECONDS, unit ?? '') || Object.hasOwn(UNIT_DAYS, unit ?? ''))) break;
      total.days += (UNIT_DAYS[unit] ?? 0) * Number(number);
      total.seconds += (UNIT_SECONDS[unit] ?? 0) * Number(number);
      used += count;
    }
    if (used) duration = total;
  }
  if (!duration) return null;
  const side = words[used];
  if (side === 'before' || side === 'after') {
    if (side === 'after') duration = { ...duration, negative: !duration.negative };
    used++;
  }
  return { text: durationText(duration), used };
}

// A list of reminders as a person writes it ("30 min, 2 hours before, 1 day"): { texts } or
// { error } naming the part that is none.
export function readReminderList(text) {
  const texts = [];
  for (const part of text.split(/[,;]/)) {
    const words = part.trim().toLowerCase().split(/\s+/).filter(Boolean);
    if (words.length === 0) continue;
    const read = readReminderWords(words);
    if (!read || read.used !== words.length) return { error: `“${part.trim()}” is no reminder: write for example 30 min, 2 hours or 1 day.` };
    if (!texts.includes(read.text)) texts.push(read.text);
  }
  return { texts };
}
