// The server's timestamps, and the date and time inputs in local time (Berlin, as in the browser
// tests, unless a test names another zone).
import { inZone } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { localInputValues, parseTimestamp, timestampFromInputs } from '../../static/dates.js';

test("the server's timestamps are read with any fraction and any year; other texts are none", () => {
  for (const [text, time] of [
    ['2024-05-01T10:00:00Z', Date.UTC(2024, 4, 1, 10)],
    ['2024-05-01T10:00:00.123456789Z', Date.UTC(2024, 4, 1, 10, 0, 0, 123)],
    ['2024-05-01T10:00:00.5Z', Date.UTC(2024, 4, 1, 10, 0, 0, 500)],
    ['+10000-01-01T00:00:00Z', Date.UTC(10000, 0, 1)],
    ['0050-06-01T00:00:00Z', new Date('0050-06-01T00:00:00Z').getTime()], // not 1950
  ]) {
    assert.equal(parseTimestamp(text)?.getTime(), time, text);
  }
  for (const text of ['2024-05-01T10:00:00', '2024-05-01T10:00:00+01:00', '2024-05-01 10:00:00Z', '', null, 42]) {
    assert.equal(parseTimestamp(text), null, String(text));
  }
});

test('a day without a time is stored as its local midnight and read as the same day up to twelve hours away', () => {
  const stamp = timestampFromInputs('2030-01-17', '');
  assert.equal(stamp, '2030-01-16T23:00:00.000Z');
  for (const zone of ['Europe/Berlin', 'America/Los_Angeles', 'Asia/Tokyo']) {
    assert.deepEqual(inZone(zone, () => localInputValues(stamp, true)), { date: '2030-01-17', time: '' }, zone);
  }
  // A time makes it a moment, in local time on either side of a change of daylight saving time.
  assert.equal(timestampFromInputs('2030-03-31', '09:00'), '2030-03-31T07:00:00.000Z');
  assert.deepEqual(localInputValues('2030-03-30T08:00:00Z'), { date: '2030-03-30', time: '09:00' });
  assert.deepEqual(localInputValues(null), { date: '', time: '' });
  assert.equal(timestampFromInputs('', '09:00'), null);
});
