// Field-level edits: what a person changed in an entry, as a list that can be applied onto any copy
// of it, the server's newest included. An edit names one field: a field of the API ("title",
// "tags", ...) or one key of `details` ("details.body"), or `details` as a whole when it is no
// object. Applying an edit onto a copy where someone else changed that same field since gives a
// conflict instead of overwriting it. No DOM here.
import { dateOfDay, dayKey } from './dates.js';
import { dueOf, repeatOf } from './due.js';
import { tick } from './repeats.js';
import { asObject, checkinCounts, checkinDetails, completedDetails, doneDetails, isPlainObject } from './templates.js';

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

// One-click changes merge onto whatever the copy holds: marking done (or not) at `time`, a
// check-in of `day` (or its removal), a repeating task's completion. They never conflict: both
// sides asking for done is done.
export function markDone(done, time) {
  return { kind: 'done', field: 'details', done, time };
}

// A check-in of `day` (on: at least once; not on: none), or with `limit` one more check-in of it
// up to that many (a habit that asks for several a day).
export function checkIn(day, on, limit = null) {
  return { kind: 'checkin', field: 'details', day, on, limit, count: null };
}

// `day` checked in exactly `count` times (0: not at all).
export function setCheckIns(day, count) {
  return { kind: 'checkin', field: 'details', day, on: count > 0, limit: null, count };
}

// A repeating task or the form's Done box on one ticked done at `time`: the completion is added
// to details.completions, event_date moves to the next occurrence (see repeats.js tick: after
// today when it was overdue, the occurrences skipped added to details.missed), so that it stays
// one entry. It applies only while the copy is still due at `due` (the event_date the person
// ticked): a copy completed or moved elsewhere meanwhile is left as it is, so that two ticks of
// one occurrence do not skip the next.
export function complete(due, time) {
  return { kind: 'complete', field: 'details', due, time };
}

// A copy of a repeating task with its occurrence due at `edit.due` ticked off, or null when the
// copy is not due there (or no longer repeats).
function completed(entry, { due: dueText, time }) {
  const rule = repeatOf(entry);
  const due = dueOf(entry);
  if (!rule || !due || entry.event_date !== dueText || asObject(entry.details).done === true) return null;
  const { next, missed, anchor } = tick(rule, due, time);
  if (!next) return { ...entry, details: doneDetails(entry.details, true, time) };
  const repeat = asObject(entry.details).repeat.anchor === anchor ? undefined : { ...asObject(entry.details).repeat, anchor };
  return {
    ...entry,
    // A whole day is stored as the local midnight starting it, and named in all_day.
    event_date: (due.allDay ? dateOfDay(dayKey(next)) : next).toISOString(),
    details: completedDetails(entry.details, time, { missed, repeat, allDay: due.allDay ? dayKey(next) : undefined }),
  };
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
      case 'checkin': {
        const count = checkinCounts(result).get(edit.day) ?? 0;
        const times = edit.count ?? (edit.limit ? Math.min(edit.limit, count + 1) : edit.on ? Math.max(count, 1) : 0);
        if (times !== count) result = { ...result, details: checkinDetails(result.details, edit.day, times) };
        break;
      }
      case 'complete':
        result = completed(result, edit) ?? result;
        break;
    }
  }
  return { entry: result, conflicts };
}
