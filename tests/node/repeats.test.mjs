// The rules of repeating tasks: occurrences counted from the anchor (month ends, leap years, the
// nth weekday, chosen weekdays), again after done against on schedule, ticking off an overdue
// repeat, entries written by older pages, and 09:00 kept across changes of daylight saving time.
// Each case is ticked through the page's own edit (edits.js complete), as the list's box does.
import { dayOf, inZones, midnight } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { applyEdits, complete } from '../../static/edits.js';
import { occurrencesIn, dayContext } from '../../static/due.js';
import { readRepeat } from '../../static/repeats.js';

// A repeating task for a whole day, as the page writes it.
const wholeDay = (day, repeat) => ({
  template_type: 'task',
  event_date: midnight(day).toISOString(),
  details: { done: false, done_at: null, all_day: day, repeat, completions: [] },
});
const timed = (date, repeat, details = {}) => ({
  template_type: 'task',
  event_date: date.toISOString(),
  details: { done: false, done_at: null, repeat, completions: [], ...details },
});
const noon = (day) => new Date(midnight(day).getTime() + 12 * 3600000);

const dueDay = (entry) => (typeof entry.details.all_day === 'string' ? entry.details.all_day : dayOf(new Date(entry.event_date)));

// Ticks `entry` off `count` times, each on its due day (at noon): the due days in turn.
function tickedOnTime(entry, count) {
  const days = [];
  for (let i = 0; i < count; i++) {
    entry = applyEdits(entry, [complete(entry.event_date, noon(dueDay(entry)))]).entry;
    days.push(dueDay(entry));
  }
  return { days, entry };
}

inZones(['Europe/Berlin', 'Pacific/Auckland'], import.meta.url, (zone) => {
  test(`occurrences are counted from the anchor, not from the one before (${zone})`, () => {
    const cases = [
      ['monthly from 31 January', '2030-01-31', { every: 1, unit: 'month', anchor: '2030-01-31' }, ['2030-02-28', '2030-03-31', '2030-04-30', '2030-05-31']],
      ['yearly from 29 February', '2028-02-29', { every: 1, unit: 'year', anchor: '2028-02-29' }, ['2029-02-28', '2030-02-28', '2031-02-28', '2032-02-29']],
      ['every 2 months from 30 December', '2029-12-30', { every: 2, unit: 'month', anchor: '2029-12-30' }, ['2030-02-28', '2030-04-30', '2030-06-30']],
      ['the last day of the month', '2030-01-15', { every: 1, unit: 'month', day: 'last', anchor: '2030-01-15' }, ['2030-01-31', '2030-02-28', '2030-03-31', '2030-04-30']],
      ['the 2nd Tuesday', '2030-01-08', { every: 1, unit: 'month', nth: 2, weekday: 'tue', anchor: '2030-01-08' }, ['2030-02-12', '2030-03-12', '2030-04-09']],
      ['the last Friday', '2030-01-25', { every: 1, unit: 'month', nth: -1, weekday: 'fri', anchor: '2030-01-25' }, ['2030-02-22', '2030-03-29', '2030-04-26']],
      ['the 5th Monday, in the months that have one', '2030-04-29', { every: 1, unit: 'month', nth: 5, weekday: 'mon', anchor: '2030-04-29' }, ['2030-07-29', '2030-09-30', '2030-12-30']],
      ['Monday, Wednesday and Friday', '2030-01-16', { every: 1, unit: 'week', days: ['mon', 'wed', 'fri'], anchor: '2030-01-16' }, ['2030-01-18', '2030-01-21', '2030-01-23', '2030-01-25']],
      ['every 2 weeks on Tuesday and Thursday', '2030-01-15', { every: 2, unit: 'week', days: ['thu', 'tue'], anchor: '2030-01-15' }, ['2030-01-17', '2030-01-29', '2030-01-31', '2030-02-12']],
      ['every 10 days across the year', '2030-12-25', { every: 10, unit: 'day', anchor: '2030-12-25' }, ['2031-01-04', '2031-01-14']],
    ];
    for (const [name, first, repeat, expected] of cases) {
      const { days, entry } = tickedOnTime(wholeDay(first, repeat), expected.length);
      assert.deepEqual(days, expected, name);
      // The stored midnight is the local one of the day named, for sorting and other clients.
      assert.equal(entry.event_date, midnight(expected.at(-1)).toISOString(), name);
      assert.equal(entry.details.completions.length, expected.length, name);
      assert.equal(entry.details.missed, undefined, name);
    }
  });

  test(`an entry written by an older page keeps its day once ticked (${zone})`, () => {
    // { every, unit } without an anchor, and all_day: true: the first tick writes both anew.
    const old = { ...wholeDay('2030-01-31', { every: 1, unit: 'month' }) };
    old.details = { ...old.details, all_day: true };
    const { days, entry } = tickedOnTime(old, 3);
    assert.deepEqual(days, ['2030-02-28', '2030-03-31', '2030-04-30']);
    assert.deepEqual(entry.details.repeat, { every: 1, unit: 'month', anchor: '2030-01-31' });
    assert.equal(entry.details.all_day, '2030-04-30');
  });

  test(`ticking an overdue repeat moves it past today; the occurrences skipped are missed (${zone})`, () => {
    const now = new Date(2030, 0, 16, 10, 0); // Wednesday 16 January 2030, 10:00
    const cases = [
      // [name, entry, next due (local), missed]
      ['daily at 09:00, a week overdue', timed(new Date(2030, 0, 9, 9), { every: 1, unit: 'day' }), new Date(2030, 0, 17, 9), ['2030-01-09', '2030-01-10', '2030-01-11', '2030-01-12', '2030-01-13', '2030-01-14', '2030-01-15']],
      ['daily at 18:00, due since yesterday: today\'s is the one done', timed(new Date(2030, 0, 15, 18), { every: 1, unit: 'day' }), new Date(2030, 0, 17, 18), ['2030-01-15']],
      ['weekly, two weeks overdue', wholeDay('2030-01-02', { every: 1, unit: 'week', anchor: '2030-01-02' }), midnight('2030-01-23'), ['2030-01-02', '2030-01-09']],
      ['monthly, two months overdue', wholeDay('2029-11-30', { every: 1, unit: 'month', anchor: '2029-11-30' }), midnight('2030-01-30'), ['2029-11-30']],
      ['monthly, a few days overdue: nothing skipped', wholeDay('2030-01-10', { every: 1, unit: 'month', anchor: '2030-01-10' }), midnight('2030-02-10'), []],
      ['ticked ahead of its day', wholeDay('2030-01-20', { every: 1, unit: 'week', anchor: '2030-01-20' }), midnight('2030-01-27'), []],
      ['again 3 days after done, overdue', wholeDay('2030-01-10', { every: 3, unit: 'day', after: 'done' }), midnight('2030-01-19'), []],
      ['again 2 weeks after done, ahead of its day', timed(new Date(2030, 0, 20, 8, 30), { every: 2, unit: 'week', after: 'done' }), new Date(2030, 0, 30, 8, 30), []],
      ['every 2 weeks on schedule, ahead of its day', timed(new Date(2030, 0, 20, 8, 30), { every: 2, unit: 'week' }), new Date(2030, 1, 3, 8, 30), []],
    ];
    for (const [name, entry, next, missed] of cases) {
      const after = applyEdits(entry, [complete(entry.event_date, now)]).entry;
      assert.equal(after.event_date, next.toISOString(), name);
      assert.deepEqual(after.details.missed ?? [], missed, name);
      assert.deepEqual(after.details.completions, [now.toISOString()], name);
      assert.equal(after.details.done, false, name);
    }
    // A tick of a copy moved or ticked meanwhile (its event_date is not the one ticked) does nothing.
    const entry = timed(new Date(2030, 0, 9, 9), { every: 1, unit: 'day' });
    const moved = { ...entry, event_date: new Date(2030, 0, 20, 9).toISOString() };
    assert.equal(applyEdits(moved, [complete(entry.event_date, now)]).entry, moved);
  });

  test(`09:00 stays 09:00 across a change of daylight saving time (${zone})`, () => {
    // Berlin moves its clocks on 31 March 2030, Auckland on 7 April 2030.
    const change = zone === 'Europe/Berlin' ? [2, 31] : [3, 7];
    const before = new Date(2030, change[0], change[1] - 2, 9);
    let entry = timed(before, { every: 1, unit: 'day' });
    const hours = [];
    const offsets = new Set();
    for (let i = 0; i < 4; i++) {
      const due = new Date(entry.event_date);
      entry = applyEdits(entry, [complete(entry.event_date, due)]).entry;
      const next = new Date(entry.event_date);
      hours.push(`${next.getHours()}:${next.getMinutes()}`);
      offsets.add(next.getTimezoneOffset());
    }
    assert.deepEqual(hours, ['9:0', '9:0', '9:0', '9:0']);
    assert.equal(offsets.size, 2, 'the ticks crossed the change');
  });

  test(`a series shows its later occurrences in a range; the one due is its own (${zone})`, () => {
    const context = dayContext(new Date(2030, 0, 16, 10));
    // Weekly on Monday and Thursday, due Monday 14 January, so overdue: after today come 17, 21, 24...
    const entry = { id: 'a', ...wholeDay('2030-01-14', { every: 1, unit: 'week', days: ['mon', 'thu'], anchor: '2030-01-14' }) };
    const shown = occurrencesIn(entry, midnight('2030-01-13'), midnight('2030-01-27'), context);
    assert.deepEqual(
      shown.map((item) => [item.day, item.repeat]),
      [['2030-01-14', false], ['2030-01-17', true], ['2030-01-21', true], ['2030-01-24', true]],
    );
    // A weekly event at 22:00 for five hours covers two days each time; its own date is unmarked.
    const party = {
      id: 'p',
      template_type: 'event',
      event_date: new Date(2030, 0, 5, 22).toISOString(),
      details: { place: '', end: new Date(2030, 0, 6, 3).toISOString(), repeat: { every: 1, unit: 'week' } },
    };
    const parties = occurrencesIn(party, midnight('2030-01-01'), midnight('2030-01-14'), context);
    assert.deepEqual(
      parties.map((item) => [item.day, item.last, item.repeat, item.end.getHours()]),
      [['2030-01-05', '2030-01-06', false, 3], ['2030-01-12', '2030-01-13', true, 3]],
    );
    // The range is asked from the Sunday: the occurrence starting the day before still shows.
    assert.deepEqual(occurrencesIn(party, midnight('2030-01-13'), midnight('2030-01-14'), context).map((item) => item.day), ['2030-01-12']);
    // A task done for good shows once; a repeat this page cannot read shows as a plain date.
    assert.equal(occurrencesIn({ ...entry, details: { ...entry.details, done: true } }, midnight('2030-01-13'), midnight('2030-01-27'), context).length, 1);
  });
});

test('repeat values the page cannot read are not taken for repeats', () => {
  const readable = [
    { every: 1, unit: 'week' },
    { every: 2, unit: 'week', days: ['mon'], anchor: '2030-01-14', extra: 'kept' },
    { every: 1, unit: 'year', nth: -1, weekday: 'mon', anchor: '2030-05-27T07:00:00Z' },
    { every: 1, unit: 'month', day: 'last', after: 'schedule' },
  ];
  const unreadable = [
    { every: 0, unit: 'day' },
    { every: 1.5, unit: 'day' },
    { every: 1, unit: 'fortnight' },
    { every: 1, unit: 'day', days: ['mon'] },
    { every: 1, unit: 'week', days: [] },
    { every: 1, unit: 'week', days: ['monday'] },
    { every: 1, unit: 'month', day: 31 },
    { every: 1, unit: 'month', nth: 6, weekday: 'mon' },
    { every: 1, unit: 'month', nth: 2 },
    { every: 1, unit: 'month', anchor: '2030-02-30' },
    { every: 1, unit: 'month', after: 'due' },
    { every: 1, unit: 'month', day: 'last', after: 'done' },
    'weekly',
    null,
  ];
  for (const value of readable) assert.notEqual(readRepeat(value), null, JSON.stringify(value));
  for (const value of unreadable) assert.equal(readRepeat(value), null, JSON.stringify(value));
});
