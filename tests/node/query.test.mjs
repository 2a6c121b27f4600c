// The view in the URL and the filters a view keeps.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { filterCount, filterEntries, isFiltered, readView, writeView } from '../../static/query.js';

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
