// An entry's date as every reader sees it: a whole day named in details.all_day is the same day in
// every time zone, whoever wrote it; the older all_day: true reads as before; an event's end and
// the days it covers; the words for a date with its end.
import { ZONES, inZones, midnight } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dayContext, dueOf, occurrencesIn, whenText } from '../../static/due.js';

// The midnight starting 20 January 2027 and 20 July 2027 in each zone, as its writer stores it.
const WRITTEN = {
  'Europe/Berlin': ['2027-01-19T23:00:00Z', '2027-07-19T22:00:00Z'],
  'America/Sao_Paulo': ['2027-01-20T03:00:00Z', '2027-07-20T03:00:00Z'],
  'America/Los_Angeles': ['2027-01-20T08:00:00Z', '2027-07-20T07:00:00Z'],
  'Pacific/Auckland': ['2027-01-19T11:00:00Z', '2027-07-19T12:00:00Z'],
};
const task = (eventDate, details) => ({ template_type: 'task', event_date: eventDate, details: { done: false, done_at: null, ...details } });

inZones(ZONES, import.meta.url, (zone) => {
  test(`a whole day written in any zone is that day here (${zone})`, () => {
    // The reader's clock: 19 January 2027 at noon, so that the 20th is tomorrow.
    const context = dayContext(new Date(2027, 0, 19, 12));
    for (const [writer, [january, july]] of Object.entries(WRITTEN)) {
      for (const [stamp, day] of [[january, '2027-01-20'], [july, '2027-07-20']]) {
        const due = dueOf(task(stamp, { all_day: day }));
        assert.equal(due.day, day, `written in ${writer}`);
        assert.equal(due.date.getTime(), midnight(day).getTime(), `written in ${writer}`);
        assert.equal(due.allDay, true);
      }
      assert.equal(whenText(task(january, { all_day: '2027-01-20' }), context).text, 'Tomorrow', `written in ${writer}`);
      // all_day: true, as older pages wrote it, is the midnight nearest to the time: the same day
      // for a reader up to twelve hours from the writer.
      const old = dueOf(task(january, { all_day: true })).day;
      const offset = (zoneName) => ({ 'Europe/Berlin': 1, 'America/Sao_Paulo': -3, 'America/Los_Angeles': -8, 'Pacific/Auckland': 13 })[zoneName];
      if (Math.abs(offset(writer) - offset(zone)) < 12) assert.equal(old, '2027-01-20', `all_day true, written in ${writer}`);
    }
    // A day whose event_date another client moved far from it: the date wins, read as all_day
    // true is.
    const moved = '2027-03-05T12:00:00Z';
    assert.equal(dueOf(task(moved, { all_day: '2027-01-20' })).day, dueOf(task(moved, { all_day: true })).day);
    assert.match(dueOf(task(moved, { all_day: '2027-01-20' })).day, /^2027-03-0[56]$/);
    // A day that is no real day is no whole day: the time is read as a time.
    assert.equal(dueOf(task('2027-01-19T23:00:00Z', { all_day: '2027-02-30' })).allDay, false);
  });

  test(`an event's end: the days it covers and the words for it (${zone})`, () => {
    const context = dayContext(new Date(2030, 0, 16, 10)); // Wednesday 16 January 2030
    const event = (start, end, details = {}) => ({ id: 'e', template_type: 'event', event_date: start.toISOString(), details: { place: '', end, ...details } });
    const cases = [
      // [name, entry, first day, last day, words]
      ['over midnight', event(new Date(2030, 0, 19, 22), new Date(2030, 0, 20, 3).toISOString()), '2030-01-19', '2030-01-20', 'Sat, Jan 19, 10:00 PM – Sun, Jan 20, 3:00 AM'],
      ['within today', event(new Date(2030, 0, 16, 9), new Date(2030, 0, 16, 10, 30).toISOString()), '2030-01-16', '2030-01-16', 'Today, 9:00 – 10:30 AM'],
      ['up to midnight, not into the next day', event(new Date(2030, 0, 18, 20), new Date(2030, 0, 19).toISOString()), '2030-01-18', '2030-01-18', 'Fri, Jan 18, 8:00 PM – Sat, Jan 19, 12:00 AM'],
      ['three whole days', event(midnight('2030-01-21'), '2030-01-23', { all_day: '2030-01-21' }), '2030-01-21', '2030-01-23', 'Mon, Jan 21 – Wed, Jan 23'],
      ['an end before the start is none', event(new Date(2030, 0, 18, 20), new Date(2030, 0, 18, 19).toISOString()), '2030-01-18', '2030-01-18', 'Fri, Jan 18, 8:00 PM'],
      ['into the next year', event(new Date(2030, 11, 31, 22), new Date(2031, 0, 1, 2).toISOString()), '2030-12-31', '2031-01-01', 'Tue, Dec 31, 2030, 10:00 PM – Wed, Jan 1, 2031, 2:00 AM'],
    ];
    for (const [name, entry, first, last, words] of cases) {
      const due = dueOf(entry);
      assert.deepEqual([due.day, due.last], [first, last], name);
      assert.equal(whenText(entry, context).text.replace(/\s/g, ' '), words, name);
      // In a range: once, covering its days; a range that ends before it or starts after it has none.
      assert.equal(occurrencesIn(entry, midnight(first), midnight('2031-02-01'), context).length, 1, name);
      assert.equal(occurrencesIn(entry, midnight('2029-12-01'), midnight(first), context).length, 0, name);
    }
    // The party seen from Sunday alone still shows (it covers Sunday).
    assert.equal(occurrencesIn(cases[0][1], midnight('2030-01-20'), midnight('2030-01-21'), context).length, 1);
  });
});
