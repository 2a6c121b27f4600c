// Importing a file: what is read from orvanta's Export or an iCalendar file (and what is left out,
// by index or line), the plan against the list the server holds, and the steps of each choice.
import './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ImportError, copyId, importSteps, planImport, planSummary, readImportFile, theirsEdits } from '../../static/import-plan.js';

const ID = (n) => `0a1b2c3d-4e5f-4a6b-8c7d-${String(n).padStart(12, '0')}`;
const stored = (n, fields = {}) => ({
  id: ID(n),
  template_type: 'task',
  title: `Task ${n}`,
  description: '',
  tags: [],
  frequency: null,
  status: 'Active',
  event_date: '2030-01-16T09:00:00Z',
  details: { done: false, done_at: null, room: 'hall' },
  created_at: '2030-01-10T10:00:00Z',
  updated_at: null,
  ...fields,
});

test("orvanta's Export: each entry checked as the server checks a body, left out by its index with why", async () => {
  const file = JSON.stringify([
    stored(1),
    { ...stored(2), title: undefined },
    { ...stored(3), tags: 'home' },
    { ...stored(4), id: 'not-an-id' },
    stored(1, { title: 'Same id again' }),
    { ...stored(6), id: undefined },
    { ...stored(7), id: '{0A1B2C3D-4E5F-4A6B-8C7D-000000000007}' },
    { ...stored(8), details: { body: 'x'.repeat(2 * 1024 * 1024) } },
    { ...stored(9), event_date: 'tomorrow' },
    'a text',
    { ...stored(10), template_type: 'orvanta-sync', details: { pair: ID(99), runs: 3 } },
  ]);
  const { kind, items, left } = await readImportFile(file);
  assert.equal(kind, 'json');
  assert.deepEqual(
    items.map((item) => [item.where, item.entry.id === ID(6) ? 'fresh' : item.entry.id]),
    [
      ['entry [0]', ID(1)],
      ['entry [5]', items[1].entry.id],
      ['entry [6]', ID(7)],
    ],
  );
  assert.notEqual(items[1].entry.id, ID(6));
  assert.deepEqual(items[1].notes, [{ where: 'entry [5]', message: '“Task 6”: it has no id: it gets a new one, and importing the file again adds it again' }]);
  // The server's status and times are not sent.
  assert.deepEqual(Object.keys(items[0].entry).sort(), ['description', 'details', 'event_date', 'frequency', 'id', 'tags', 'template_type', 'title']);
  assert.deepEqual(left, [
    { where: 'entry [1]', message: 'it has no title: left out' },
    { where: 'entry [2]', message: '“Task 3”: its tags are not a list of texts: left out' },
    { where: 'entry [3]', message: '“Task 4”: its id is no id: left out' },
    { where: 'entry [4]', message: '“Same id again”: its id is that of entry [0] too: left out' },
    { where: 'entry [7]', message: '“Task 8”: it is larger than the 2 MiB the server accepts: left out' },
    { where: 'entry [8]', message: '“Task 9”: its event_date is no timestamp: left out' },
    { where: 'entry [9]', message: 'it is not an object: left out' },
    { where: 'entry [10]', message: 'a marker of orvanta-sync belongs to the store it was made in: left out' },
  ]);
});

test('a file that is neither JSON nor iCalendar, or broken JSON, is refused with where it breaks', async () => {
  await assert.rejects(readImportFile('Title,Due\nMilk,tomorrow\n'), {
    message: 'This file is neither orvanta’s Export (a JSON list of entries) nor an iCalendar file (.ics).',
  });
  const broken = [
    ['[\n  {"title": "a"},\n  {"title": }\n]', 'line 3, column 13'],
    ['[{"title": "a"}', 'line 1, column 16'],
    ['[{"title": "a\u0001"}]', 'line 1, column 14'],
    ['[1, 2] x', 'line 1, column 8'],
  ];
  for (const [text, place] of broken) {
    await assert.rejects(readImportFile(text), (error) => error instanceof ImportError && error.message === `This file is not valid JSON: it breaks at ${place}.`, text);
  }
  await assert.rejects(readImportFile('{"entries": []}'), { message: 'This JSON file is no list of entries (orvanta’s Export is one).' });
  await assert.rejects(readImportFile('BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\n'), { message: 'Line 2: BEGIN:VTODO is never ended' });
});

test('the plan: new, already here and unchanged, and here but different, field by field', async () => {
  const here = [stored(1), stored(2), stored(3, { event_date: '2030-01-16T09:00:00Z' })];
  const file = [
    stored(1),
    stored(2, { title: 'Renamed', details: { done: false, done_at: null, room: 'kitchen', light: 'sun' } }),
    stored(3, { event_date: '2030-01-16T09:00:00.000Z' }), // the same instant, written as the page writes it
    stored(4),
  ];
  const { items } = await readImportFile(JSON.stringify(file));
  const plan = await planImport(items, here);
  assert.deepEqual(plan.fresh.map((item) => item.entry.id), [ID(4)]);
  assert.deepEqual(plan.same.map((item) => item.entry.id), [ID(1), ID(3)]);
  assert.deepEqual(plan.differ.map(({ mine, fields }) => [mine.id, fields]), [[ID(2), ['title', 'details']]]);
  assert.equal(planSummary(plan), '1 new, 2 already here and unchanged, 1 differ');

  // Taking the file's values: each field that differs, details key by key; keys only here stay.
  const { edits, template } = theirsEdits({ ...here[1], details: { ...here[1].details, mine: 1 } }, items[1].entry);
  assert.equal(template, false);
  assert.deepEqual(
    edits.map(({ field, from, to }) => [field, from, to]),
    [
      ['title', 'Task 2', 'Renamed'],
      ['details.room', 'hall', 'kitchen'],
      ['details.light', undefined, 'sun'],
    ],
  );
  assert.equal(theirsEdits(here[0], { ...here[0], template_type: 'event' }).template, true);

  assert.deepEqual((await importSteps(plan, 'mine')).map((step) => [step.kind, step.entry?.id ?? step.id]), [['create', ID(4)]]);
  assert.deepEqual((await importSteps(plan, 'theirs')).map((step) => [step.kind, step.entry?.id ?? step.id]), [['create', ID(4)], ['update', ID(2)]]);
  const both = await importSteps(plan, 'both');
  const copy = await copyId(items[1].entry);
  assert.deepEqual(both.map((step) => [step.kind, step.entry.id]), [['create', ID(4)], ['create', copy]]);
  assert.deepEqual(both[1].entry, { ...items[1].entry, id: copy });

  // Imported again after "both": the copy is found, and nothing is left to do.
  const after = await planImport(items, [...here, { ...items[3].entry }, { ...items[1].entry, id: copy }]);
  assert.equal(planSummary(after), '0 new, 4 already here and unchanged');
  assert.equal(copy, await copyId(items[1].entry));
});
