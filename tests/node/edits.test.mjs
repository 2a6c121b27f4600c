// Field-level edits applied onto another copy of an entry, the one-click changes, and a repeating
// task's next occurrence in local time (Berlin, as in the browser tests).
import { NOW, instant } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { applyEdits, checkIn, complete, diffEdits, inverseEdits, markDone } from '../../static/edits.js';

const task = (fields) => ({
  id: 'a',
  template_type: 'task',
  title: 'Water plants',
  description: '',
  tags: [],
  frequency: null,
  event_date: null,
  details: { done: false, done_at: null },
  ...fields,
});

test('the edits of one copy go onto a newer one field by field; a field changed on both sides is a conflict', () => {
  const base = task({ details: { done: false, done_at: null, room: 'hall' } });
  const mine = { ...base, title: 'Water the plants', details: { ...base.details, room: 'kitchen' } };
  const edits = diffEdits(base, mine);
  assert.deepEqual(edits.map((edit) => edit.field), ['title', 'details.room']);

  // Theirs changed the tags and another key of details: both stay, mine apply.
  const theirs = { ...base, tags: ['home'], details: { ...base.details, light: 'sun' } };
  assert.deepEqual(applyEdits(theirs, edits), {
    entry: { ...theirs, title: 'Water the plants', details: { done: false, done_at: null, room: 'kitchen', light: 'sun' } },
    conflicts: [],
  });
  // Theirs renamed it too: the title keeps theirs and is reported; the room still applies.
  const renamed = { ...base, title: 'Water the roses' };
  const { entry, conflicts } = applyEdits(renamed, edits);
  assert.equal(entry.title, 'Water the roses');
  assert.equal(entry.details.room, 'kitchen');
  assert.deepEqual(conflicts, [{ edit: edits[0], theirs: 'Water the roses' }]);
  // Details that became no object conflict with an edit of one of their keys, and stay.
  const text = { ...base, details: 'kept as it is' };
  assert.deepEqual(applyEdits(text, edits.slice(1)), { entry: text, conflicts: [{ edit: edits[1], theirs: 'kept as it is' }] });
  // Taken back, onto the copy they made.
  assert.deepEqual(applyEdits(mine, inverseEdits(edits)), { entry: base, conflicts: [] });
});

test('one-click changes merge onto any copy and never conflict', () => {
  const done = applyEdits(task({ tags: ['x'] }), [markDone(true, NOW)]).entry;
  assert.deepEqual(done.details, { done: true, done_at: '2030-01-16T09:00:00.000Z' });
  // Marked done on both sides is done, at the time the other side set.
  const other = task({ details: { done: true, done_at: '2030-01-15T08:00:00.000Z' } });
  assert.deepEqual(applyEdits(other, [markDone(true, NOW)]), { entry: other, conflicts: [] });
  // A check-in goes in order, once; days written elsewhere and what is no day are kept.
  const habit = { template_type: 'habit', details: { checkins: ['2030-01-10', 'someday', '2030-01-20'], target: 2 } };
  const checked = applyEdits(habit, [checkIn('2030-01-16', true), checkIn('2030-01-16', true)]).entry;
  assert.deepEqual(checked.details, { checkins: ['2030-01-10', 'someday', '2030-01-16', '2030-01-20'], target: 2 });
  assert.deepEqual(applyEdits(checked, [checkIn('2030-01-16', false)]).entry.details, habit.details);
});

test('a repeating task ticked off moves to its next occurrence in local time and records the completion', () => {
  // A week on; the end of a short month; a change of daylight saving time (30 March 09:00 CET,
  // 31 March 09:00 CEST); a whole day a year on.
  for (const [eventDate, details, next] of [
    ['2030-01-16T08:00:00Z', { repeat: { every: 1, unit: 'week' }, completions: [] }, '2030-01-23T08:00:00Z'],
    ['2030-01-31T08:00:00Z', { repeat: { every: 1, unit: 'month' } }, '2030-02-28T08:00:00Z'],
    ['2030-03-30T08:00:00Z', { repeat: { every: 1, unit: 'day' }, all_day: false }, '2030-03-31T07:00:00Z'],
    ['2029-03-14T23:00:00Z', { repeat: { every: 1, unit: 'year' }, all_day: true }, '2030-03-14T23:00:00Z'],
  ]) {
    const entry = task({ event_date: eventDate, details: { done: false, done_at: null, ...details } });
    const ticked = applyEdits(entry, [complete(eventDate, NOW)]).entry;
    assert.equal(instant(ticked.event_date), instant(next), eventDate);
    assert.deepEqual(ticked.details.completions, ['2030-01-16T09:00:00.000Z'], eventDate);
    assert.equal(ticked.details.done, false, eventDate);
    // A second tick of the same occurrence, from a copy that still shows it, changes nothing.
    assert.equal(applyEdits(ticked, [complete(eventDate, NOW)]).entry, ticked, eventDate);
  }
});
