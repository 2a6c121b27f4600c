// Importing a file: orvanta's own Export (a JSON list of entries) or an iCalendar file, read into
// entries with their ids, each checked as the server would check it, and compared with the list
// the server holds: new (created with its id, so that importing the same file again adds
// nothing), already here and unchanged, or here and different (kept as it is, changed field by
// field to the file's values, or both kept, the file's as a copy). Nothing is deleted. Every entry
// left out is said with its index or line and why. No DOM here.
import { canonicalId, readJson } from './api.js';
import { canonical, idOfUid, importCalendar } from './calendar.js';
import { setField } from './edits.js';
import { CalendarError } from './ical.js';
import { isPlainObject } from './templates.js';

// The fields an import compares and sends; the server keeps its own status and times.
export const COMPARED = ['template_type', 'title', 'description', 'tags', 'frequency', 'event_date', 'details'];
const SYNC_MARKER = 'orvanta-sync';
// The largest request body the server accepts.
const LIMIT = 2 * 1024 * 1024;
const TIMESTAMP = /^[+-]?\d{4,}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:[Zz]|[+-]\d{2}:\d{2})$/;

export class ImportError extends Error {}

// "line 3, column 14" for a place in a text given as an offset.
function placeOf(text, offset) {
  const before = text.slice(0, offset);
  const line = before.split('\n').length;
  return `line ${line}, column ${offset - before.lastIndexOf('\n')}`;
}

// Where a text that JSON.parse refused stops being JSON (the browsers' messages do not all say):
// the offset of the first character no JSON text could have there.
function jsonFault(text) {
  let at = 0;
  const space = () => {
    while (' \t\n\r'.includes(text[at]) && at < text.length) at++;
  };
  const fault = () => {
    throw at;
  };
  const literal = (word) => (text.startsWith(word, at) ? (at += word.length) : fault());
  const string = () => {
    at++;
    while (text[at] !== '"') {
      if (at >= text.length || text.charCodeAt(at) < 0x20) fault();
      if (text[at] === '\\') {
        at++;
        if (text[at] === 'u') {
          if (!/^[0-9a-fA-F]{4}$/.test(text.slice(at + 1, at + 5))) fault();
          at += 4;
        } else if (!'"\\/bfnrt'.includes(text[at]) || at >= text.length) fault();
      }
      at++;
    }
    at++;
  };
  const number = () => {
    const match = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(at));
    if (!match || !match[0] || match[0] === '-') fault();
    at += match[0].length;
  };
  const value = () => {
    space();
    const c = text[at];
    if (c === '{' || c === '[') {
      const close = c === '{' ? '}' : ']';
      at++;
      space();
      if (text[at] === close) return at++;
      for (;;) {
        if (c === '{') {
          space();
          if (text[at] !== '"') fault();
          string();
          space();
          if (text[at] !== ':') fault();
          at++;
        }
        value();
        space();
        if (text[at] === ',') at++;
        else if (text[at] === close) return at++;
        else fault();
      }
    }
    if (c === '"') return string();
    if (c === 't') return literal('true');
    if (c === 'f') return literal('false');
    if (c === 'n') return literal('null');
    return number();
  };
  try {
    value();
    space();
    return at < text.length ? at : null;
  } catch (offset) {
    return offset;
  }
}

// Why the server would refuse an entry as a request body, or null.
function refusal(entry) {
  if (!isPlainObject(entry)) return 'it is not an object';
  for (const key of ['template_type', 'title', 'details']) if (!Object.hasOwn(entry, key)) return `it has no ${key}`;
  for (const key of ['template_type', 'title']) if (typeof entry[key] !== 'string') return `its ${key} is not text`;
  if (Object.hasOwn(entry, 'description') && typeof entry.description !== 'string') return 'its description is not text';
  if (Object.hasOwn(entry, 'tags') && !(Array.isArray(entry.tags) && entry.tags.every((tag) => typeof tag === 'string'))) return 'its tags are not a list of texts';
  if (entry.frequency != null && typeof entry.frequency !== 'string') return 'its frequency is not text';
  if (entry.event_date != null && !(typeof entry.event_date === 'string' && TIMESTAMP.test(entry.event_date))) return 'its event_date is no timestamp';
  if (Object.hasOwn(entry, 'id') && canonicalId(entry.id) === null) return 'its id is no id';
  if (new TextEncoder().encode(JSON.stringify(entry)).length > LIMIT) return 'it is larger than the 2 MiB the server accepts';
  return null;
}

// What is sent for an entry: the compared fields and its id.
function body(entry) {
  const sent = { id: entry.id };
  for (const field of COMPARED) if (Object.hasOwn(entry, field)) sent[field] = entry[field];
  return sent;
}

// Reads a file's text: { kind ('json' or 'ics'), items: [{ entry, where, notes }], left: [{ where,
// message }] }. Throws an ImportError (with the place of the fault) for a file that is neither.
export async function readImportFile(text) {
  const start = text.replace(/^\uFEFF/, '').trimStart();
  if (/^BEGIN:VCALENDAR/i.test(start)) {
    try {
      const { items, left } = await importCalendar(text);
      const kept = [];
      for (const item of items) {
        const why = refusal(item.entry);
        if (why) left.push({ where: item.where, message: `“${item.entry.title}”: ${why}: left out` });
        else kept.push(item);
      }
      return { kind: 'ics', items: kept, left };
    } catch (error) {
      if (error instanceof CalendarError) throw new ImportError(error.message);
      throw error;
    }
  }
  if (!start.startsWith('[') && !start.startsWith('{')) {
    throw new ImportError('This file is neither orvanta’s Export (a JSON list of entries) nor an iCalendar file (.ics).');
  }
  let list;
  try {
    list = readJson(text);
  } catch {
    const offset = jsonFault(text);
    throw new ImportError(`This file is not valid JSON${offset === null ? '' : `: it breaks at ${placeOf(text, offset)}`}.`);
  }
  if (!Array.isArray(list)) throw new ImportError('This JSON file is no list of entries (orvanta’s Export is one).');
  const items = [];
  const left = [];
  const seen = new Map();
  list.forEach((entry, index) => {
    const where = `entry [${index}]`;
    const why = refusal(entry);
    const title = isPlainObject(entry) && typeof entry.title === 'string' ? `“${entry.title}”: ` : '';
    if (why) return left.push({ where, message: `${title}${why}: left out` });
    // A marker of orvanta-sync belongs to the store it was made in: copied into another, it would
    // pass that store off as the one the sync knows.
    if (entry.template_type === SYNC_MARKER) return left.push({ where, message: 'a marker of orvanta-sync belongs to the store it was made in: left out' });
    const notes = [];
    const copy = { ...entry };
    if (Object.hasOwn(entry, 'id')) copy.id = canonicalId(entry.id);
    else {
      copy.id = crypto.randomUUID();
      notes.push({ where, message: `${title}it has no id: it gets a new one, and importing the file again adds it again` });
    }
    if (seen.has(copy.id)) return left.push({ where, message: `${title}its id is that of entry [${seen.get(copy.id)}] too: left out` });
    seen.set(copy.id, index);
    items.push({ entry: body(copy), where, notes });
  });
  return { kind: 'json', items, left };
}

// The fields of two copies that differ (event dates compared as instants).
export function differences(mine, theirs) {
  return COMPARED.filter((field) => {
    const a = mine[field] ?? (field === 'tags' ? [] : field === 'description' ? '' : null);
    const b = theirs[field] ?? (field === 'tags' ? [] : field === 'description' ? '' : null);
    if (field === 'event_date' && a !== null && b !== null) return Date.parse(a) !== Date.parse(b) || fraction(a) !== fraction(b);
    return canonical(a) !== canonical(b);
  });
}

const fraction = (text) => (/\.(\d+)/.exec(text)?.[1] ?? '').replace(/0+$/, '');

// The id of the copy an import keeps beside an entry of the same id that differs ("both"): made
// from the id and the file's content, so that importing the same file again finds it.
export function copyId(entry) {
  return idOfUid(`copy ${entry.id} ${canonical(body(entry))}`);
}

// The import of `items` into a server holding `current`: { fresh, same, differ: [{ item, mine,
// fields }] }. An entry whose copy an earlier import kept ("both") counts as already here.
export async function planImport(items, current) {
  const byId = new Map(current.map((entry) => [entry.id, entry]));
  const plan = { fresh: [], same: [], differ: [] };
  for (const item of items) {
    const mine = byId.get(item.entry.id);
    if (!mine) plan.fresh.push(item);
    else {
      const fields = differences(mine, item.entry);
      if (fields.length === 0 || byId.has(await copyId(item.entry))) plan.same.push(item);
      else plan.differ.push({ item, mine, fields });
    }
  }
  return plan;
}

// "12 new, 3 already here and unchanged, 2 differ".
export function planSummary({ fresh, same, differ }) {
  const parts = [`${fresh.length} new`, `${same.length} already here and unchanged`];
  if (differ.length) parts.push(`${differ.length} differ`);
  return parts.join(', ');
}

// The edits that give an entry here the file's values, field by field: every field that differs,
// details key by key (keys only here stay). The template cannot be changed: `template` says so.
export function theirsEdits(mine, theirs) {
  const edits = [];
  for (const field of differences(mine, theirs)) {
    if (field === 'template_type') continue;
    if (field !== 'details') edits.push(setField(field, mine[field], theirs[field] ?? (field === 'tags' ? [] : field === 'description' ? '' : null)));
    else if (isPlainObject(mine.details) && isPlainObject(theirs.details)) {
      for (const [key, value] of Object.entries(theirs.details)) {
        if (canonical(value) !== canonical(mine.details[key])) edits.push(setField(`details.${key}`, mine.details[key], value));
      }
    } else edits.push(setField('details', mine.details, theirs.details));
  }
  return { edits, template: mine.template_type !== theirs.template_type };
}

// The steps of an import with the choice for entries that differ ('mine', 'theirs' or 'both'):
// [{ kind: 'create', item, entry } | { kind: 'update', item, id, edits, template }], creations
// first.
export async function importSteps(plan, choice) {
  const steps = plan.fresh.map((item) => ({ kind: 'create', item, entry: item.entry }));
  for (const { item, mine } of plan.differ) {
    if (choice === 'theirs') {
      const { edits, template } = theirsEdits(mine, item.entry);
      if (edits.length || template) steps.push({ kind: 'update', item, id: mine.id, edits, template });
    } else if (choice === 'both') {
      steps.push({ kind: 'create', item, entry: { ...item.entry, id: await copyId(item.entry) } });
    }
  }
  return steps;
}
