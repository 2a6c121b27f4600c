// Dates and times: reading the server's UTC timestamps, the local calendar days, weeks and months
// of the person's locale and time zone, calendar arithmetic (days, weeks, months, years, in local
// time, so that a repeat at 09:00 stays at 09:00 across a change of daylight saving time), the
// values of date and time inputs, and the texts of dates. No DOM and no clock here: callers pass
// the time they mean ("now" included, for texts that leave out the current year).

// The server writes UTC texts such as 2024-05-01T10:00:00.123456789Z, with a signed year of five
// digits or more outside 0 to 9999, which Date.parse does not read.
const TIMESTAMP = /^([+-]?\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z$/;

export function parseTimestamp(text) {
  const match = typeof text === 'string' ? TIMESTAMP.exec(text) : null;
  if (!match) return null;
  const [, year, month, day, hour, minute, second, fraction = ''] = match;
  const ms = Number(fraction.padEnd(3, '0').slice(0, 3));
  const date = new Date(Date.UTC(Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute), Number(second), ms));
  // Date.UTC takes the years 0 to 99 for 1900 to 1999.
  if (Number(year) >= 0 && Number(year) < 100) date.setUTCFullYear(Number(year));
  return Number.isNaN(date.getTime()) ? null : date;
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

// The local calendar day of a Date, "YYYY-MM-DD".
export function dayKey(date) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The local calendar month of a Date, "YYYY-MM".
export function monthKey(date) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}`;
}

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;
const MONTH_KEY = /^(\d{4})-(\d{2})$/;

// A real calendar day "YYYY-MM-DD" (not 2030-02-30).
export function isDayKey(text) {
  if (typeof text !== 'string' || !DAY_KEY.test(text)) return false;
  const [year, month, day] = text.split('-').map(Number);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month - 1);
}

export function isTimestamp(text) {
  return parseTimestamp(text) !== null;
}

// The UTC instant at which a day key's date begins in UTC (for comparing a day with a timestamp
// whatever the zone).
export function utcDayStart(key) {
  const [year, month, day] = key.split('-').map(Number);
  const date = new Date(Date.UTC(year, month - 1, day));
  if (year < 100) date.setUTCFullYear(year);
  return date.getTime();
}

// A "YYYY-MM-DD" key as a local Date at midnight.
export function dateOfDay(key) {
  const [year, month, day] = key.split('-').map(Number);
  const date = new Date(year, month - 1, day);
  if (year < 100) date.setFullYear(year);
  return date;
}

// A "YYYY-MM" key as the local Date of the month's first day, or null when it is none.
export function dateOfMonth(key) {
  const match = typeof key === 'string' ? MONTH_KEY.exec(key) : null;
  if (!match || Number(match[2]) < 1 || Number(match[2]) > 12) return null;
  return new Date(Number(match[1]), Number(match[2]) - 1, 1);
}

export function startOfDay(date, addDays = 0) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + addDays);
}

export function startOfWeek(date, weekStart) {
  return startOfDay(date, -((date.getDay() - weekStart + 7) % 7));
}

export function startOfMonth(date, addMonths = 0) {
  return new Date(date.getFullYear(), date.getMonth() + addMonths, 1);
}

export function daysInMonth(year, month) {
  return new Date(year, month + 1, 0).getDate();
}

// The local calendar days from `a` to `b` (both at any time of their day).
export function daysBetween(a, b) {
  return Math.round((startOfDay(b) - startOfDay(a)) / 86400000);
}

// The calendar months from the month of `a` to the month of `b`.
export function monthsBetween(a, b) {
  return (b.getFullYear() - a.getFullYear()) * 12 + b.getMonth() - a.getMonth();
}

// A local Date on the day `day` of the month `months` after the month of `date` (day 0 and
// below are not asked for), at the time of day `time` ([hours, minutes, seconds, ms]).
export function dayInMonth(date, months, day, time = [0, 0, 0, 0]) {
  const total = date.getMonth() + months;
  const year = date.getFullYear() + Math.floor(total / 12);
  const month = ((total % 12) + 12) % 12;
  return new Date(year, month, day, ...time);
}

export function timeOfDay(date) {
  return [date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds()];
}

// `date` moved by `every` days, weeks, months or years, keeping its local time of day. A month
// or year that lacks the day takes its last one (31 January + 1 month = 28 or 29 February).
export function addPeriod(date, every, unit) {
  const [y, m, d] = [date.getFullYear(), date.getMonth(), date.getDate()];
  const time = [date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds()];
  switch (unit) {
    case 'day':
      return new Date(y, m, d + every, ...time);
    case 'week':
      return new Date(y, m, d + 7 * every, ...time);
    case 'month':
    case 'year': {
      const months = unit === 'year' ? 12 * every : every;
      const year = y + Math.floor((m + months) / 12);
      const month = (((m + months) % 12) + 12) % 12;
      return new Date(year, month, Math.min(d, daysInMonth(year, month)), ...time);
    }
    default:
      return null;
  }
}

// The week of the person's locale: its first day and its weekend days, as Date.getDay() counts
// (0 = Sunday). An unknown locale has the week of ISO 8601: Monday first, Saturday and Sunday off.
export function weekOf(locale = navigator.language) {
  try {
    const info = new Intl.Locale(locale);
    const week = info.getWeekInfo?.() ?? info.weekInfo;
    if (week?.firstDay) return { firstDay: week.firstDay % 7, weekend: (week.weekend ?? [6, 7]).map((day) => day % 7) };
  } catch {
    // an unknown locale
  }
  return { firstDay: 1, weekend: [6, 0] };
}

export function firstDayOfWeek(locale = navigator.language) {
  return weekOf(locale).firstDay;
}

// "Next week": the first working day of the week after the one holding `date`, as the locale
// counts weeks and weekends (Monday 21 January 2030 from Wednesday the 16th, in en-US and de-DE).
export function nextWeekStart(date, week) {
  let day = startOfDay(startOfWeek(date, week.firstDay), 7);
  for (let i = 0; i < 7 && week.weekend.includes(day.getDay()); i++) day = startOfDay(day, 1);
  return day;
}

// ---- Inputs: <input type="date"> and <input type="time"> show and take local time.

// The values of a date and a time input showing a timestamp, or '' without one; an all-day date
// shows its day only.
export function localInputValues(text, allDay = false) {
  const date = parseTimestamp(text);
  if (!date) return { date: '', time: '' };
  if (allDay) return { date: dayKey(dayOfAllDay(date)), time: '' };
  return { date: dayKey(date), time: `${pad(date.getHours())}:${pad(date.getMinutes())}` };
}

// The timestamp to send for a date input's value and a time input's ('' for the whole day, then
// the local midnight starting that day), or null without a date.
export function timestampFromInputs(dateValue, timeValue) {
  if (!isDayKey(dateValue)) return null;
  const day = dateOfDay(dateValue);
  if (timeValue) {
    const [hours, minutes] = timeValue.split(':').map(Number);
    day.setHours(hours, minutes);
  }
  return Number.isNaN(day.getTime()) ? null : day.toISOString();
}

// The local day an all-day timestamp stands for: the midnight nearest to it, so that a day stored
// as midnight in one time zone is the same day read in another (up to twelve hours apart).
export function dayOfAllDay(date) {
  return startOfDay(new Date(date.getTime() + 12 * 3600000));
}

// ---- Texts

// The formats, each made when first used: making one costs more than many uses of it.
function format(options) {
  let made = null;
  return (date) => (made ??= new Intl.DateTimeFormat(undefined, options)).format(date);
}

export const formatDateTime = format({ dateStyle: 'medium', timeStyle: 'short' });
export const formatLongDay = format({ dateStyle: 'full' });
export const formatTime = format({ timeStyle: 'short' });
export const formatWeekday = format({ weekday: 'short' });
export const formatLongWeekday = format({ weekday: 'long' });
export const formatMonth = format({ month: 'short' });
export const formatMonthYear = format({ month: 'long', year: 'numeric' });

// The name of weekday `day` (0 = Sunday), short ("Mon") or long ("Monday").
export function weekdayName(day, style = 'long') {
  const date = new Date(2030, 0, 6 + day); // 6 January 2030 is a Sunday
  return style === 'short' ? formatWeekday(date) : formatLongWeekday(date);
}

// Each text in two forms: without the year, for dates in the current one, and with it.
const SHORT_DAY = { weekday: 'short', day: 'numeric', month: 'short' };
const dayFormats = [format(SHORT_DAY), format({ ...SHORT_DAY, year: 'numeric' })];
const dayTimeFormats = [
  format({ ...SHORT_DAY, hour: 'numeric', minute: '2-digit' }),
  format({ ...SHORT_DAY, year: 'numeric', hour: 'numeric', minute: '2-digit' }),
];
const stampFormats = [
  format({ month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }),
  formatDateTime,
];

const otherYear = (date, now) => (date.getFullYear() !== now.getFullYear() ? 1 : 0);

// "Fri, Jan 18", with the year when it is not the current one.
export function formatDay(date, now) {
  return dayFormats[otherYear(date, now)](date);
}

// "Fri, Jan 18, 3:00 PM", with the year when it is not the current one.
export function formatDayTime(date, now) {
  return dayTimeFormats[otherYear(date, now)](date);
}

// A server timestamp in the person's local time ("Jan 5, 9:00 AM", the year added when it is not
// the current one); a text that is not one is shown as it stands.
export function formatTimestamp(text, now) {
  const date = parseTimestamp(text);
  return date ? stampFormats[otherYear(date, now)](date) : String(text);
}
