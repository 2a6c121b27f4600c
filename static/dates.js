// Dates and times: reading the server's UTC timestamps, the local calendar days and week starts of
// the person's locale and time zone, the values of datetime-local inputs, and the texts of dates.
// No DOM and no clock here: callers pass the time they mean.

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

// A "YYYY-MM-DD" key as a local Date at midnight.
export function dateOfDay(key) {
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day);
}

export function startOfDay(date, addDays = 0) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + addDays);
}

export function startOfWeek(date, weekStart) {
  return startOfDay(date, -((date.getDay() - weekStart + 7) % 7));
}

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

// The formats, each made when first used: making one costs more than many uses of it.
function format(options) {
  let made = null;
  return (date) => (made ??= new Intl.DateTimeFormat(undefined, options)).format(date);
}

export const formatDateTime = format({ dateStyle: 'medium', timeStyle: 'short' });
export const formatDay = format({ weekday: 'short', day: 'numeric', month: 'short' });
export const formatLongDay = format({ dateStyle: 'full' });
export const formatTime = format({ timeStyle: 'short' });
export const formatWeekday = format({ weekday: 'short' });
export const formatMonth = format({ month: 'short' });

// A timestamp in the person's local time; a text that is not one is shown as it stands.
export function formatTimestamp(text) {
  const date = parseTimestamp(text);
  return date ? formatDateTime(date) : String(text);
}
