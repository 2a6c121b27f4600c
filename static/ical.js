// iCalendar text (RFC 5545) as the calendar files read and write it: content lines folded at 75
// octets with CRLF, TEXT values escaped, parameters (quoted where they must be), components
// nested in BEGIN and END, and the values this page uses: DATE, DATE-TIME (UTC, floating, or in a
// named zone), DURATION and RECUR. Reading keeps the line each property started on, so that every
// fault can be reported by line. No DOM here.
import { parseDuration } from './durations.js';

const encoder = new TextEncoder();
const octets = (text) => encoder.encode(text).length;

// ---- Writing

// TEXT: backslash, semicolon, comma and line breaks escaped (a CR LF pair is one line break).
export function escapeText(text) {
  return String(text).replace(/[\\;,]/g, (c) => `\\${c}`).replace(/\r\n|\n/g, '\\n');
}

// Whether a text reads back from TEXT as it was: it holds no control character but tab and line
// feed (a CR has no escape in TEXT, and one of a CR LF pair comes back as a line feed alone).
export function isWritableText(text) {
  return !/[\u0000-\u0008\u000b-\u001f\u007f]/.test(text);
}

// A parameter value: quoted when it holds a colon, semicolon or comma; its double quotes, which no
// value may hold, and line breaks written as RFC 6868 says (^' and ^n, ^^ for a caret).
function paramValue(value) {
  const text = String(value).replace(/\^/g, '^^').replace(/"/g, "^'").replace(/\r\n|\n/g, '^n');
  return /[:;,]/.test(text) ? `"${text}"` : text;
}

// One content line, unfolded: NAME;PARAM=VALUE:value (`params` an object; values already in
// their property's form, TEXT escaped).
export function contentLine(name, params, value) {
  const written = Object.entries(params ?? {}).map(([key, param]) => `;${key}=${paramValue(param)}`).join('');
  return `${name}${written}:${value}`;
}

// A content line folded so that no line is longer than 75 octets without its CRLF: each further
// piece starts with a space, and no character is cut in two.
export function foldLine(line) {
  if (octets(line) <= 75) return line;
  const pieces = [];
  let piece = '';
  let size = 0;
  let limit = 75;
  for (const char of line) {
    const length = octets(char);
    if (size + length > limit) {
      pieces.push(piece);
      piece = '';
      size = 0;
      limit = 74; // after the space that starts the piece
    }
    piece += char;
    size += length;
  }
  pieces.push(piece);
  return pieces.join('\r\n ');
}

// A component as text: { name, properties: [{ name, params, value }], components: [...] }.
export function writeComponent(component, out = []) {
  out.push(`BEGIN:${component.name}`);
  for (const property of component.properties) out.push(foldLine(contentLine(property.name, property.params, property.value)));
  for (const inner of component.components ?? []) writeComponent(inner, out);
  out.push(`END:${component.name}`);
  return out;
}

// A whole calendar file: its lines joined and ended with CRLF.
export function writeCalendar(calendar) {
  return `${writeComponent(calendar).join('\r\n')}\r\n`;
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

// DATE-TIME in UTC ("20300116T090000Z"; the milliseconds are not written) and DATE ("20300116",
// from a day key "2030-01-16").
export function utcDateTime(date) {
  return `${pad(date.getUTCFullYear(), 4)}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}T${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}${pad(date.getUTCSeconds())}Z`;
}

export function dateValue(dayKey) {
  return dayKey.replaceAll('-', '');
}

// ---- Reading

export class CalendarError extends Error {
  constructor(message, line) {
    super(line ? `Line ${line}: ${message}` : message);
    this.line = line;
  }
}

// The logical lines of a text: folded pieces joined (a line starting with a space or a tab goes on
// the one before), each with the number of its first physical line. CRLF and LF both end lines.
function unfold(text) {
  const lines = [];
  const physical = text.split(/\r\n|\n|\r/);
  physical.forEach((line, index) => {
    if ((line.startsWith(' ') || line.startsWith('\t')) && lines.length) lines[lines.length - 1].text += line.slice(1);
    else if (line !== '') lines.push({ text: line, line: index + 1 });
  });
  return lines;
}

const NAME = /^[A-Za-z0-9-]+/;

// One content line: { name (upper case), params ({ NAME: value or [values] }), value, line }.
function parseLine({ text, line }) {
  const name = NAME.exec(text)?.[0];
  if (!name) throw new CalendarError(`“${text.slice(0, 40)}” is no content line (NAME:value)`, line);
  let at = name.length;
  const params = {};
  while (text[at] === ';') {
    const paramName = NAME.exec(text.slice(at + 1))?.[0];
    if (!paramName || text[at + 1 + paramName.length] !== '=') throw new CalendarError(`a parameter of ${name} is malformed`, line);
    at += 2 + paramName.length;
    const values = [];
    for (;;) {
      let value;
      if (text[at] === '"') {
        const close = text.indexOf('"', at + 1);
        if (close < 0) throw new CalendarError(`a quoted parameter of ${name} is not closed`, line);
        value = text.slice(at + 1, close);
        at = close + 1;
      } else {
        const end = text.slice(at).search(/[;:,]/);
        if (end < 0) throw new CalendarError(`${name} has no ":" before its value`, line);
        value = text.slice(at, at + end);
        at += end;
      }
      values.push(value.replace(/\^(\^|n|')/g, (_, c) => (c === 'n' ? '\n' : c === "'" ? '"' : '^')));
      if (text[at] !== ',') break;
      at++;
    }
    params[paramName.toUpperCase()] = values.length === 1 ? values[0] : values;
  }
  if (text[at] !== ':') throw new CalendarError(`${name} has no ":" before its value`, line);
  return { name: name.toUpperCase(), params, value: text.slice(at + 1), line };
}

// A calendar file as components: { name, line, properties, components }, the outermost being
// VCALENDAR. Throws a CalendarError for text that is no iCalendar or whose components do not nest.
export function readCalendar(text) {
  const lines = unfold(text.replace(/^\uFEFF/, ''));
  if (!lines.length || lines[0].text.toUpperCase() !== 'BEGIN:VCALENDAR') {
    throw new CalendarError('This is no iCalendar file: it does not begin with BEGIN:VCALENDAR.', lines[0]?.line);
  }
  const stack = [];
  let calendar = null;
  for (const raw of lines) {
    const property = parseLine(raw);
    if (property.name === 'BEGIN') {
      const component = { name: property.value.toUpperCase(), line: property.line, properties: [], components: [] };
      if (stack.length) stack[stack.length - 1].components.push(component);
      else if (calendar) throw new CalendarError('text after END:VCALENDAR', property.line);
      else calendar = component;
      stack.push(component);
    } else if (property.name === 'END') {
      const open = stack.pop();
      if (!open || open.name !== property.value.toUpperCase()) {
        throw new CalendarError(`END:${property.value} ${open ? `where END:${open.name} (begun on line ${open.line}) belongs` : 'without its BEGIN'}`, property.line);
      }
    } else if (!stack.length) {
      throw new CalendarError('text after END:VCALENDAR', property.line);
    } else {
      stack[stack.length - 1].properties.push(property);
    }
  }
  if (stack.length) throw new CalendarError(`BEGIN:${stack[stack.length - 1].name} is never ended`, stack[stack.length - 1].line);
  return calendar;
}

export function unescapeText(value) {
  return value.replace(/\\([\\;,nN])/g, (_, c) => (c === 'n' || c === 'N' ? '\n' : c));
}

// A TEXT list (CATEGORIES): split at the commas that are not escaped.
export function textList(value) {
  const items = [];
  let item = '';
  for (let i = 0; i < value.length; i++) {
    if (value[i] === '\\' && i + 1 < value.length) {
      item += value.slice(i, i + 2);
      i++;
    } else if (value[i] === ',') {
      items.push(unescapeText(item));
      item = '';
    } else item += value[i];
  }
  items.push(unescapeText(item));
  return items;
}

// The first property named `name` of a component, or undefined; all of them.
export const property = (component, name) => component.properties.find((p) => p.name === name);
export const properties = (component, name) => component.properties.filter((p) => p.name === name);

const DATE = /^(\d{4})(\d{2})(\d{2})$/;
const DATE_TIME = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/;

// The offset of a named zone from UTC at an instant (ms), through Intl; throws for a zone it does
// not know.
const zoneFormats = new Map();
function zoneOffset(zone, time) {
  let format = zoneFormats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', { timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
    zoneFormats.set(zone, format);
  }
  const parts = Object.fromEntries(format.formatToParts(new Date(time)).map(({ type, value }) => [type, Number(value)]));
  return Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute, parts.second) - Math.floor(time / 1000) * 1000;
}

// A wall time in a named zone as an instant: the offset found at the guess, then again at the
// instant it gives (once more across a change of the clocks).
function zonedTime(fields, zone) {
  const wall = Date.UTC(...fields);
  let time = wall - zoneOffset(zone, wall);
  time = wall - zoneOffset(zone, time);
  return time;
}

// A DATE or DATE-TIME property: { day: "2030-01-16" } for a DATE, { date: Date } for a DATE-TIME
// (UTC with Z; in its TZID's zone; else local time), with `note` when a TZID was not known.
export function dateOf(property) {
  const value = property.value.trim();
  const type = String(property.params.VALUE ?? '').toUpperCase();
  let match = DATE.exec(value);
  if (match && type !== 'DATE-TIME') {
    const [, year, month, day] = match;
    return { day: `${year}-${month}-${day}` };
  }
  match = DATE_TIME.exec(value);
  if (!match) throw new CalendarError(`${property.name} “${value}” is no date or date and time`, property.line);
  const [, year, month, day, hour, minute, second, utc] = match;
  const fields = [Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute), Math.min(Number(second), 59)];
  if (utc) return { date: new Date(Date.UTC(...fields)) };
  const zone = property.params.TZID;
  if (typeof zone === 'string' && zone) {
    try {
      return { date: new Date(zonedTime(fields, zone.replace(/^\//, ''))) };
    } catch {
      return { date: new Date(...fields), note: `the time zone “${zone}” is not known here: ${property.name} read as local time` };
    }
  }
  return { date: new Date(...fields) };
}

// A DURATION value ("-PT15M", "+P1D", "P2W"): { negative, days, seconds }.
export function durationOf(property) {
  const text = property.value.trim().replace(/^\+/, '');
  const duration = parseDuration(text);
  if (duration.error) throw new CalendarError(`${property.name} “${property.value}” is no duration: ${duration.error.message}`, property.line);
  return duration;
}

// A RECUR value as its parts: { FREQ: 'WEEKLY', INTERVAL: '2', BYDAY: 'MO,WE' }.
export function recurOf(property) {
  const parts = {};
  for (const part of property.value.split(';')) {
    if (!part) continue;
    const [key, value] = part.split('=');
    if (value === undefined) throw new CalendarError(`RRULE “${property.value}” is malformed`, property.line);
    parts[key.toUpperCase()] = value.toUpperCase();
  }
  return parts;
}
