// A habit's plan, streaks and rate from its check-ins, which are calendar days: the same in any
// time zone. Habits that ask for several check-ins a day: each day counts its check-ins against
// the target, "done" is the target reached, streaks and the rate follow; a press adds one up to
// the target; check-ins before the habit's creation move its start; a weekly habit counts days,
// not presses.
import { inZone } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { applyEdits, checkIn } from '../../static/edits.js';
import { habitStats, planOf, planText, statsTexts } from '../../static/habits.js';
import { checkinCounts } from '../../static/templates.js';

// Local days from `from` to `to`, both included.
function days(from, to) {
  const list = [];
  for (let day = new Date(`${from}T12:00:00Z`); day <= new Date(`${to}T12:00:00Z`); day.setUTCDate(day.getUTCDate() + 1)) {
    list.push(day.toISOString().slice(0, 10));
  }
  return list;
}

const habit = (frequency, created, checkins, target) => ({
  template_type: 'habit',
  frequency,
  created_at: `${created}T08:00:00Z`,
  details: { checkins, ...(target ? { target } : {}) },
});

test('streaks count the periods that met the target, daily, weekly and three times a week', () => {
  // Monday 4 February 2030; weeks start on Monday. The runs cross the end of January.
  const cases = [
    [
      habit('daily', '2030-01-05', [...days('2030-01-05', '2030-01-19'), ...days('2030-01-21', '2030-02-03')]),
      { plan: 'daily', streak: '14 days', best: '15 days', rate: '93% of the last 30 days' },
    ],
    [
      habit('weekly', '2030-01-01', ['2030-01-02', '2030-01-09', '2030-01-16', '2030-01-31', '2030-02-04']),
      { plan: 'once a week', streak: '2 weeks', best: '3 weeks', rate: '93% of the last 30 days' },
    ],
    [
      habit('weekly', '2030-01-14', ['2030-01-15', '2030-01-17', '2030-01-21', '2030-01-23', '2030-01-25', '2030-01-29', '2030-01-31', '2030-02-02'], 3),
      { plan: '3 times a week', streak: '2 weeks', best: '2 weeks', rate: '85% of the last 22 days' },
    ],
  ];
  // Created at 08:00 UTC: the same day from UTC-8 to UTC+15.
  for (const zone of ['Europe/Berlin', 'America/Los_Angeles', 'Asia/Tokyo']) {
    inZone(zone, () => {
      for (const [made, expected] of cases) {
        const entry = structuredClone(made); // stats are kept per copy and day
        const shown = { plan: planText(planOf(entry)), ...statsTexts(habitStats(entry, '2030-02-04', 1)) };
        assert.deepEqual(shown, expected, `${zone}: ${expected.plan}`);
      }
    });
  }
});

const habitOf = (frequency, checkins, target, created = '2030-01-10T08:00:00Z') => ({
  template_type: 'habit',
  frequency,
  created_at: created,
  details: { checkins, ...(target ? { target } : {}) },
});
const times = (day, n) => Array(n).fill(day);
const TODAY = '2030-01-16';

test('a daily target above one counts the check-ins of each day', () => {
  const drink = habitOf('daily', [...times('2030-01-13', 8), ...times('2030-01-14', 8), ...times('2030-01-15', 3), ...times('2030-01-16', 8)], 8, '2030-01-13T08:00:00Z');
  assert.deepEqual(planOf(drink), { unit: 'day', target: 8 });
  assert.equal(planText(planOf(drink)), '8 times a day');
  const stats = habitStats(drink, TODAY, 1);
  assert.deepEqual(Array.from(stats.counts), [8, 8, 3, 8]);
  assert.deepEqual([stats.current, stats.best], [1, 2]); // the 15th fell short
  assert.equal(Math.round(stats.rate * 100), Math.round((27 / 32) * 100));
  // Once a day (no target): repeated days count once, as before.
  const once = habitOf('daily', ['2030-01-15', '2030-01-15', '2030-01-16'], undefined, '2030-01-15T08:00:00Z');
  assert.deepEqual([habitStats(once, TODAY, 1).current, habitStats(once, TODAY, 1).rate], [2, 1]);
  // A weekly habit counts the days checked in, not the presses of one day.
  const weekly = habitOf('weekly', [...times('2030-01-14', 4), '2030-01-15'], 3, '2030-01-14T08:00:00Z');
  assert.equal(habitStats(weekly, TODAY, 1).counts[0], 2);
});

test('a press adds one check-in up to the target; clearing takes the day away', () => {
  let drink = habitOf('daily', ['2030-01-15'], 3);
  const count = (entry) => checkinCounts(entry).get(TODAY) ?? 0;
  const seen = [];
  for (let i = 0; i < 4; i++) {
    drink = applyEdits(drink, [checkIn(TODAY, true, 3)]).entry;
    seen.push(count(drink));
  }
  assert.deepEqual(seen, [1, 2, 3, 3]);
  assert.deepEqual(drink.details.checkins, ['2030-01-15', TODAY, TODAY, TODAY]);
  const cleared = applyEdits(drink, [checkIn(TODAY, false)]).entry;
  assert.deepEqual(cleared.details.checkins, ['2030-01-15']);
  // Checked in already: a check-in without a target changes nothing, not even the object.
  const once = habitOf('daily', [TODAY]);
  assert.equal(applyEdits(once, [checkIn(TODAY, true)]).entry, once);
});

test('a check-in before the habit was created moves its first day back', () => {
  const read = habitOf('daily', ['2030-01-05'], undefined, '2030-01-10T08:00:00Z');
  const stats = habitStats(read, TODAY, 1);
  assert.equal(stats.start, '2030-01-05');
  assert.equal(stats.counts.length, 12);
  assert.equal(stats.best, 1);
});
