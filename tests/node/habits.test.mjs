// A habit's plan, streaks and rate from its check-ins, which are calendar days: the same in any
// time zone.
import { inZone } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { habitStats, planOf, planText, statsTexts } from '../../static/habits.js';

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
