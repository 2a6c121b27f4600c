// Reminders: the durations they are written in and when they fall due, against the tables that
// orvanta-remind is tested against too (tests/fixtures), and the texts the form writes.
import { inZone } from './zone.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { durationText, durationWords, parseDuration } from '../../static/durations.js';
import { remindersBetween, remindersDue } from '../../static/reminders.js';

// A fixture read as the page reads the server's text: numbers JavaScript would write otherwise
// ("2.0") kept as their own text.
function fixture(name) {
  const text = readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8');
  return JSON.parse(text, (key, value, context) =>
    typeof value === 'number' && context?.source !== undefined && JSON.stringify(value) !== context.source ? JSON.rawJSON(context.source) : value,
  );
}

test('durations read as orvanta-remind reads them, with the same messages', () => {
  for (const { text, duration, error } of fixture('durations.json').cases) {
    assert.deepEqual(parseDuration(text), duration ?? { error }, text);
  }
});

test('reminders fall due where orvanta-remind finds them, in every zone of the table', () => {
  const { cases } = fixture('reminders.json');
  assert.ok(cases.length > 20);
  for (const item of cases) {
    inZone(item.zone ?? 'Europe/Berlin', () => {
      const entry = { id: 'a', title: 'Case', ...item.entry };
      const found = remindersBetween(entry, Date.parse(item.after), Date.parse(item.until)).map((reminder) => ({
        at: new Date(reminder.at).toISOString(),
        occurrence: new Date(reminder.occurrence).toISOString(),
        ...(reminder.snoozed ? { snoozed: true } : {}),
      }));
      assert.deepEqual(found, item.reminders, item.name);
    });
  }
});

test('the texts the form writes read back, and say in words what they are', () => {
  const cases = [
    ['PT0M', 'at the time'],
    ['PT15M', '15 min before'],
    ['PT1H', '1 hour before'],
    ['P1D', '1 day before'],
    ['PT1H30M', '1 hour 30 min before'],
    ['P2DT3H', '2 days 3 hours before'],
    ['P1W', '1 week before'],
    ['-PT5M', '5 min after'],
  ];
  for (const [text, words] of cases) {
    assert.equal(durationWords(text), words, text);
    if (text !== 'P1W') assert.equal(durationText(parseDuration(text)), text);
  }
  assert.equal(durationText({ days: 0, seconds: 5400 }), 'PT1H30M');
  assert.equal(durationText({ negative: true, days: 0, seconds: 0 }), 'PT0M');
  assert.equal(durationWords('15m'), null);
});

test('the reminders of a list come in order of time, each with the key orvanta-remind writes', () => {
  const task = { id: 't', template_type: 'task', title: 'Call', event_date: '2030-01-16T10:00:00Z', details: { done: false, remind: ['PT0M', 'PT30M'] } };
  const event = { id: 'e', template_type: 'event', title: 'Talk', event_date: '2030-01-16T09:45:00Z', details: { place: '', remind: ['PT0M'] } };
  const habit = { id: 'h', template_type: 'habit', title: 'Run', event_date: null, details: { remind: ['PT0M'] } };
  const due = remindersDue([task, event, habit], Date.parse('2030-01-16T09:00:00Z'), Date.parse('2030-01-16T10:00:00Z'));
  assert.deepEqual(
    due.map(({ entry, key }) => [entry.id, key]),
    [
      ['t', 't 2030-01-16T09:30:00.000Z'],
      ['e', 'e 2030-01-16T09:45:00.000Z'],
      ['t', 't 2030-01-16T10:00:00.000Z'],
    ],
  );
});
