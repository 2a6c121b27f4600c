// The view in the URL and the filters a view keeps.
import { NOW } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dayContext } from '../../static/due.js';
import { filterCount, filterEntries, isFiltered, readView, sortEntries, writeView } from '../../static/query.js';

test('the view in the URL: what is none is dropped, the rest is written back in one order', () => {
  for (const [search, written] of [
    ['', ''],
    ['?view=list', ''], // the first view needs no name
    ['?view=month&month=2030-01&day=2030-01-16&type=task', '?view=month&type=task&month=2030-01&day=2030-01-16'],
    ['?hide_done=1&q=milk&tag=home', '?tag=home&q=milk&hide_done=1'],
    ['?view=agenda&month=2030-01&day=2030-01-16&sort=due', '?view=agenda&sort=due'], // the month's own only in the month
    ['?view=bogus&sort=nope&hide_done=yes', ''],
    ['?view=month&month=2030-13&day=2030-02-3', '?view=month'],
  ]) {
    assert.equal(writeView(readView(search)), written, search);
  }
  assert.deepEqual(readView('?view=habits&q=a+b'), { view: 'habits', type: '', tag: '', q: 'a b', hideDone: false, sort: '', month: '', day: '' });
});

test('a view applies and counts only the filters it keeps', () => {
  const entries = [
    { template_type: 'task', title: 'Buy milk', description: '', tags: ['home'], details: { done: true } },
    { template_type: 'note', title: 'Garden', description: 'Roses', tags: ['home'], details: { body: 'Prune in March' } },
    { template_type: 'note', title: 'Books', description: '', tags: [], details: null },
  ];
  const state = readView('?type=task&hide_done=1&tag=home&q=+MARCH+prune');
  assert.deepEqual(filterEntries(entries, state), []);
  assert.deepEqual(filterEntries(entries, state, ['tag', 'q']), [entries[1]]);
  assert.deepEqual([isFiltered(state, ['tag', 'q']), filterCount(state, ['tag', 'q']), filterCount(state)], [true, 2, 4]);
  assert.equal(filterEntries(entries, state, []), entries);
  assert.equal(isFiltered({ ...state, q: '  ' }, ['q', 'sort']), false);
});

test('the default order: the overdue first, longest overdue first, then today\'s, then the rest as listed; a row ticked off today stays', () => {
  const task = (title, eventDate, done = false, details = {}) => ({ template_type: 'task', title, event_date: eventDate, details: { done, done_at: null, ...details } });
  const entries = [
    task('Later', '2030-02-01T08:00:00Z'),
    task('No date', null),
    task('Today, done', '2030-01-16T08:00:00Z', true),
    task('This afternoon', '2030-01-16T15:00:00Z'),
    task('An hour ago', '2030-01-16T08:00:00Z'),
    task('Last week', '2030-01-09T23:00:00Z', false, { all_day: '2030-01-10' }),
    { template_type: 'event', title: 'Party tonight', event_date: '2030-01-16T19:00:00Z', details: {} },
    // Weekly since 2 January at 18:00: today's occurrence counts, at its own time.
    { template_type: 'event', title: 'Choir', event_date: '2030-01-02T17:00:00Z', details: { repeat: { every: 1, unit: 'week' } } },
    // Ticked off today, they keep their places; done before, they are among the rest.
    task('Ticked today, was overdue', '2030-01-14T08:00:00Z', true, { done_at: '2030-01-16T08:30:00.000Z' }),
    task('Ticked today, due today', '2030-01-16T07:00:00Z', true, { done_at: '2030-01-16T08:30:00.000Z' }),
  ];
  const titles = (list) => list.map((entry) => entry.title);
  assert.deepEqual(titles(sortEntries(entries, '', dayContext(NOW))), [
    'Last week',
    'Ticked today, was overdue',
    'Ticked today, due today', // at 08:00, an hour before 'An hour ago'
    'An hour ago',
    'This afternoon',
    'Choir',
    'Party tonight',
    'Later',
    'No date',
    'Today, done',
  ]);
  assert.equal(sortEntries(entries, 'newest', dayContext(NOW)), entries);
  assert.equal(readView('?sort=newest').sort, 'newest');
});
