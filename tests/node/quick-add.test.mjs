// Reading quick-add lines into the entries they create, with the browser tests' clock and zone.
import { NOW, instant } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { entryFromQuickAdd, parseQuickAdd } from '../../static/quick-add.js';

const create = (text, locale) => entryFromQuickAdd(parseQuickAdd(text, { now: NOW, locale }));

test('a table of lines and what each creates', () => {
  // Wednesday 16 January 2030, 10:00 in Berlin.
  const lines = [
    ['Dentist fri 3pm #health', { template_type: 'task', title: 'Dentist', tags: ['health'], event_date: '2030-01-18T14:00:00Z', all_day: undefined }],
    ['Call mom tomorrow', { template_type: 'task', title: 'Call mom', tags: [], event_date: '2030-01-16T23:00:00Z', all_day: true }],
    ['Pay rent 2030-02-01 #home #money', { template_type: 'task', title: 'Pay rent', tags: ['home', 'money'], event_date: '2030-01-31T23:00:00Z', all_day: true }],
    ['Review 1/20 at 9:30am', { template_type: 'task', title: 'Review', tags: [], event_date: '2030-01-20T08:30:00Z', all_day: undefined }],
    ['Plan wed', { template_type: 'task', title: 'Plan', tags: [], event_date: '2030-01-22T23:00:00Z', all_day: true }], // the coming Wednesday
    ['Lunch today 12:00', { template_type: 'task', title: 'Lunch', tags: [], event_date: '2030-01-16T11:00:00Z', all_day: undefined }],
    ['Meet Bob 25:00 on mars 2030-02-30', { template_type: 'task', title: 'Meet Bob 25:00 on mars 2030-02-30', tags: [], event_date: null, all_day: undefined }],
    ['habit Stretch #health', { template_type: 'habit', title: 'Stretch', tags: ['health'], event_date: null, frequency: 'daily' }],
    ['event Concert sat 8 pm', { template_type: 'event', title: 'Concert', tags: [], event_date: '2030-01-19T19:00:00Z', all_day: undefined }],
    ['note Ideas for fri', { template_type: 'note', title: 'Ideas for fri', tags: [], event_date: null }],
  ];
  for (const [text, expected] of lines) {
    const made = create(text, 'en-US');
    const { all_day: allDay, event_date: eventDate, ...fields } = expected;
    for (const [key, value] of Object.entries(fields)) assert.deepEqual(made[key], value, `${text}: ${key}`);
    assert.equal(instant(made.event_date), instant(eventDate), `${text}: event_date`);
    assert.equal(made.details?.all_day, allDay, `${text}: all_day`);
  }
});

test("the locale's own words and short dates", () => {
  for (const [text, title, eventDate, tags] of [
    ['Zahnarzt Freitag 15:00', 'Zahnarzt', '2030-01-18T14:00:00Z', []],
    ['Steuer 5.2.', 'Steuer', '2030-02-04T23:00:00Z', []],
    ['Bäcker morgen', 'Bäcker', '2030-01-16T23:00:00Z', []],
    ['Urlaub 1.3.2030 #reise', 'Urlaub', '2030-02-28T23:00:00Z', ['reise']],
  ]) {
    const made = create(text, 'de-DE');
    assert.deepEqual([made.title, instant(made.event_date), made.tags], [title, instant(eventDate), tags], text);
  }
});
