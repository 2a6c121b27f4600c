// Field-level edits: what a person changed in an entry, as a list that can be applied onto any copy
// of it, the server's newest included. An edit names one field: a field of the API ("title",
// "tags", ...) or one key of `details` ("details.body"), or `details` as a whole when it is no
// object. Applying an edit onto a copy where someone else changed that same field since gives a
// conflict instead of overwriting it. No DOM here.
import { asObject, checkinDetails, doneDetails, isPlainObject } from './templates.js';

// The fields of an entry a PUT replaces; the others (id, template_type, status, created_at,
// updated_at) belong to the server.
export const EDITABLE = ['title', 'description', 'tags', 'frequency', 'event_date', 'details'];

// Two JSON values are equal when they read as the same text (keys in their order).
export function sameValue(a, b) {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

// A key of `details` reads as `details` itself when that is no object, so that an edit of the key
// conflicts with whoever replaced the object.
function read(entry, field) {
  if (!field.startsWith('details.')) return entry[field];
  const details = entry.details;
  return isPlainObject(details) ? details[field.slice(8)] : details;
}

function write(entry, field, value) {
  if (!field.startsWith('details.')) return { ...entry, [field]: value };
  const key = field.slice(8);
  const details = { ...asObject(entry.details) };
  if (value === undefined) delete details[key];
  else details[key] = value;
  return { ...entry, details };
}

// A field set from `from` (its value when the person saw it) to `to`.
export function setField(field, from, to) {
  return { kind: 'set', field, from, to };
}

// One-click changes merge onto whatever the copy holds: marking done (or not) at `time`, and a
// check-in of `day` (or its removal). They never conflict: both sides asking for done is done.
export function markDone(done, time) {
  return { kind: 'done', field: 'details', done, time };
}

export function checkIn(day, on) {
  return { kind: 'checkin', field: 'details', day, on };
}

// The edits that turn `before` into `after`: a set per field that differs, per key of `details`
// where both are objects.
export function diffEdits(before, after) {
  const edits = [];
  for (const field of EDITABLE) {
    if (field === 'details' && isPlainObject(before.details) && isPlainObject(after.details)) {
      const keys = new Set([...Object.keys(before.details), ...Object.keys(after.details)]);
      for (const key of keys) {
        if (!sameValue(before.details[key], after.details[key])) {
          edits.push(setField(`details.${key}`, before.details[key], after.details[key]));
        }
      }
    } else if (!sameValue(before[field], after[field])) {
      edits.push(setField(field, before[field], after[field]));
    }
  }
  return edits;
}

// The edits that take `edits` back, as sets from what they wrote to what was there before.
export function inverseEdits(edits) {
  return edits.map((edit) => setField(edit.field, edit.to, edit.from));
}

// Applies `edits` onto `entry` (not changed). A set whose field holds neither its `from` nor its
// `to` any more is a conflict: { edit, theirs } with the value found; the field keeps it.
export function applyEdits(entry, edits) {
  let result = entry;
  const conflicts = [];
  for (const edit of edits) {
    switch (edit.kind) {
      case 'set': {
        const current = read(result, edit.field);
        if (sameValue(current, edit.to)) break;
        if (sameValue(current, edit.from)) result = write(result, edit.field, edit.to);
        else conflicts.push({ edit, theirs: current });
        break;
      }
      case 'done':
        if ((asObject(result.details).done === true) !== edit.done) {
          result = { ...result, details: doneDetails(result.details, edit.done, edit.time) };
        }
        break;
      case 'checkin':
        result = { ...result, details: checkinDetails(result.details, edit.day, edit.on) };
        break;
    }
  }
  return { entry: result, conflicts };
}
