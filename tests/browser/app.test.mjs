// End-to-end tests of the front-end: Debian's chromium against the real orvanta binary, which
// serves a copy of static/ from a temporary directory; changes are checked in its data.json.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BASE_URL, entry, readData, screenshotPath, uuid } from './harness.mjs';
import {
  DESKTOP,
  NOW,
  PHONE,
  dataTitles,
  item,
  loaded,
  openApp,
  openNewForm,
  save,
  titles,
  until,
  useBrowser,
} from './pages.mjs';

useBrowser();

const SEED = [
  entry({
    id: uuid(1),
    title: 'Buy milk',
    description: 'Semi-skimmed',
    tags: ['home', 'errands'],
    event_date: '2030-01-17T17:00:00Z',
    details: { done: false, done_at: null },
    created_at: '2020-01-01T08:00:00Z',
  }),
  entry({
    id: uuid(2),
    template_type: 'habit',
    title: 'Stretch',
    tags: ['health'],
    frequency: 'daily',
    details: { checkins: ['2030-01-14'] },
    created_at: '2020-01-02T08:00:00Z',
  }),
  entry({
    id: uuid(3),
    template_type: 'event',
    title: 'Dentist',
    tags: ['health'],
    event_date: '2030-01-16T14:00:00Z',
    details: { place: 'Main Street 4' },
    created_at: '2020-01-03T08:00:00Z',
  }),
  entry({
    id: uuid(4),
    template_type: 'note',
    title: 'Garden plan',
    description: 'Roses by the fence',
    tags: ['home', 'garden'],
    details: { body: 'Prune in March.\nWater twice a week.' },
    created_at: '2020-01-04T08:00:00Z',
  }),
  entry({
    id: uuid(5),
    title: 'File taxes',
    tags: ['finance'],
    details: { done: true, done_at: '2030-01-10T12:00:00Z' },
    created_at: '2020-01-05T08:00:00Z',
  }),
];

// Around Wednesday 16 January 2030: where each dated entry goes depends on the week's first day.
const dated = [
  entry({ id: uuid(20), template_type: 'event', title: 'Lunch', event_date: '2030-01-16T11:30:00Z', details: { place: 'Canteen' } }),
  entry({ id: uuid(21), title: 'Report', event_date: '2030-01-18T16:00:00Z', details: { done: false, done_at: null } }),
  entry({ id: uuid(22), template_type: 'event', title: 'Sunday hike', event_date: '2030-01-20T08:00:00Z', details: {} }),
  entry({ id: uuid(23), template_type: 'event', title: 'Trip', event_date: '2030-02-01T06:00:00Z', details: {} }),
  entry({ id: uuid(24), template_type: 'event', title: 'Old meeting', event_date: '2030-01-10T09:00:00Z', details: {} }),
  entry({ id: uuid(25), template_type: 'event', title: 'Older meeting', event_date: '2029-12-10T09:00:00Z', details: {} }),
  entry({ id: uuid(26), template_type: 'event', title: 'Midnight', event_date: '2030-01-16T23:30:00Z', details: {} }), // 17th local
  entry({ id: uuid(27), template_type: 'note', title: 'Undated', details: {} }),
  entry({ id: uuid(28), title: 'Late report', event_date: '2030-01-14T23:00:00Z', details: { done: false, done_at: null, all_day: true } }), // 15th
  entry({ id: uuid(29), title: 'Call bank', event_date: '2030-01-16T07:00:00Z', details: { done: false, done_at: null } }), // 08:00 today
  entry({ id: uuid(31), title: 'Paid rent', event_date: '2030-01-14T09:00:00Z', details: { done: true, done_at: '2030-01-14T10:00:00Z' } }),
  entry({ id: uuid(32), template_type: 'event', title: 'New year party', event_date: '2031-01-05T09:00:00Z', details: {} }),
];

describe('entries', () => {
  test('one of each template is created from its own fields and lands in data.json', async (t) => {
    const { page, dir } = await openApp(t);
    assert.equal(readData(dir), null);

    let dialog = await openNewForm(page, 'Task');
    await dialog.getByLabel('Title').fill('Buy milk');
    await dialog.getByLabel('Due').fill('2030-01-17');
    await dialog.getByLabel('Time').fill('18:00');
    await dialog.getByLabel('Tags').fill(' home, errands ,home,');
    assert.equal(await dialog.getByLabel('Place').isVisible(), false);
    await save(dialog);

    dialog = await openNewForm(page, 'Habit');
    await dialog.getByLabel('Title').fill('Stretch');
    await dialog.getByLabel('How often').fill('weekly');
    await save(dialog);

    dialog = await openNewForm(page, 'Event');
    await dialog.getByLabel('Title').fill('Dentist');
    await dialog.getByLabel('When').fill('2030-01-20');
    await dialog.getByLabel('Time').fill('09:30');
    await dialog.getByLabel('Place').fill('Main Street 4');
    await save(dialog);

    dialog = await openNewForm(page, 'Note');
    await dialog.getByLabel('Title').fill('Ideas');
    await dialog.getByLabel('Description').fill('Loose thoughts');
    await dialog.getByLabel('Body').fill('Line one\nLine two');
    await save(dialog);

    await until(async () => assert.deepEqual(await titles(page), ['Ideas', 'Dentist', 'Stretch', 'Buy milk']));
    const stored = Object.fromEntries(readData(dir).map((e) => [e.template_type, e]));
    assert.deepEqual(Object.keys(stored).sort(), ['event', 'habit', 'note', 'task']);
    const pick = ({ title, description, tags, frequency, event_date, details, status }) => ({
      title,
      description,
      tags,
      frequency,
      event_date,
      details,
      status,
    });
    assert.deepEqual(pick(stored.task), {
      title: 'Buy milk',
      description: '',
      tags: ['home', 'errands'],
      frequency: null,
      event_date: '2030-01-17T17:00:00Z', // 18:00 in Berlin
      details: { done: false, done_at: null },
      status: 'Active',
    });
    assert.deepEqual(pick(stored.habit), {
      title: 'Stretch',
      description: '',
      tags: [],
      frequency: 'weekly',
      event_date: null,
      details: { checkins: [] },
      status: 'Active',
    });
    assert.deepEqual(pick(stored.event), {
      title: 'Dentist',
      description: '',
      tags: [],
      frequency: null,
      event_date: '2030-01-20T08:30:00Z',
      details: { place: 'Main Street 4' },
      status: 'Active',
    });
    assert.deepEqual(pick(stored.note), {
      title: 'Ideas',
      description: 'Loose thoughts',
      tags: [],
      frequency: null,
      event_date: null,
      details: { body: 'Line one\nLine two' },
      status: 'Active',
    });

    // Local time in the list; the same list after a reload.
    assert.match(await item(page, 'Buy milk').textContent(), /Due Tomorrow, 6:00\s?PM/);
    await page.reload();
    await loaded(page);
    assert.deepEqual(await titles(page), ['Ideas', 'Dentist', 'Stretch', 'Buy milk']);
    assert.equal(await page.locator('#count').textContent(), '4 entries');
  });

  test('an edit sends the whole entry: untouched fields and foreign details keys survive', async (t) => {
    const task = entry({
      id: uuid(7),
      title: 'Water plants',
      tags: ['home'],
      frequency: 'weekly', // not a field of the task form
      event_date: '2030-01-17T17:00:30.5Z',
      details: { done: false, done_at: null, room: 'kitchen' },
      created_at: '2020-01-01T08:00:00.123456789Z',
    });
    const { page, dir } = await openApp(t, { entries: [task] });
    await item(page, 'Water plants').getByRole('button', { name: 'Edit: Water plants' }).click();
    const dialog = page.getByRole('dialog', { name: 'Edit task' });
    assert.equal(await dialog.getByLabel('Due').inputValue(), '2030-01-17');
    assert.equal(await dialog.getByLabel('Time').inputValue(), '18:00');
    assert.equal(await dialog.getByRole('group', { name: 'Template' }).isVisible(), false);
    await dialog.getByLabel('Title').fill('Water the plants');
    await dialog.getByLabel('Tags').fill('home, weekend');
    await save(dialog);

    await until(async () => assert.deepEqual(await titles(page), ['Water the plants']));
    const [stored] = readData(dir);
    assert.equal(stored.id, task.id);
    assert.deepEqual(stored.tags, ['home', 'weekend']);
    assert.equal(stored.frequency, 'weekly');
    assert.equal(stored.event_date, '2030-01-17T17:00:30.500Z');
    assert.deepEqual(stored.details, { done: false, done_at: null, room: 'kitchen' });
    assert.equal(stored.created_at, task.created_at);
    assert.notEqual(stored.updated_at, null);
    assert.match(await item(page, 'Water the plants').textContent(), /Updated/);

    // A changed date and the done box of the form.
    await item(page, 'Water the plants').getByRole('button', { name: /^Edit/ }).click();
    await dialog.getByLabel('Due').fill('2030-02-01');
    await dialog.getByLabel('Time').fill('07:15');
    await dialog.getByLabel('Done').check();
    await save(dialog);
    await until(() => assert.equal(readData(dir)[0].event_date, '2030-02-01T06:15:00Z'));
    const { details } = readData(dir)[0];
    assert.equal(details.done, true);
    assert.equal(details.done_at, NOW.toISOString());
    assert.equal(details.room, 'kitchen');
  });

  test('one click marks a task done or checks a habit in, and the list is reloaded after it', async (t) => {
    const { page, dir } = await openApp(t, { entries: SEED.slice(0, 2) });
    // Another client adds an entry meanwhile: the reload after the next change shows it.
    await fetch(`${BASE_URL}api/entries`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ template_type: 'note', title: 'From elsewhere', details: null }),
    });
    assert.equal((await titles(page)).includes('From elsewhere'), false);

    await page.getByRole('checkbox', { name: 'Done: Buy milk' }).click();
    await until(() => assert.equal(readData(dir).find((e) => e.id === uuid(1)).details.done, true));
    const task = readData(dir).find((e) => e.id === uuid(1));
    assert.equal(task.details.done_at, NOW.toISOString()); // details are stored as sent
    await until(async () => assert.ok((await titles(page)).includes('From elsewhere')));
    assert.match(await item(page, 'Buy milk').getAttribute('class'), /is-done/);

    const checkIn = page.getByRole('button', { name: 'Check in today: Stretch' });
    await checkIn.click();
    await until(async () => assert.equal(await page.getByRole('button', { name: /Stretch/, pressed: true }).count(), 1));
    await until(() => assert.deepEqual(readData(dir).find((e) => e.id === uuid(2)).details.checkins, ['2030-01-14', '2030-01-16']));
    // The focus stays on the control, so a second press undoes the check-in.
    await page.keyboard.press('Enter');
    await until(() => assert.deepEqual(readData(dir).find((e) => e.id === uuid(2)).details.checkins, ['2030-01-14']));

    await page.getByRole('checkbox', { name: 'Done: Buy milk' }).click();
    await until(() => assert.deepEqual(readData(dir).find((e) => e.id === uuid(1)).details, { done: false, done_at: null }));
  });

  test('delete asks once, hides the entry at once and removes it when the undo offer ends', async (t) => {
    const { page, dir } = await openApp(t, { entries: SEED.slice(0, 3) });
    const confirm = page.getByRole('dialog', { name: 'Delete this entry?' });

    await page.getByRole('button', { name: 'Delete: Stretch' }).click();
    assert.match(await confirm.textContent(), /“Stretch” \(Habit\) will be removed/);
    await confirm.getByRole('button', { name: 'Keep it' }).click();
    await page.getByRole('button', { name: 'Delete: Stretch' }).click();
    await page.keyboard.press('Escape');
    assert.deepEqual(dataTitles(dir), ['Buy milk', 'Dentist', 'Stretch']);
    assert.deepEqual(await titles(page), ['Dentist', 'Stretch', 'Buy milk']);

    await page.getByRole('button', { name: 'Delete: Stretch' }).click();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    const started = Date.now();
    await until(async () => assert.deepEqual(await titles(page), ['Dentist', 'Buy milk']));
    // The focus moves to the entry that took the deleted one's place.
    assert.equal(await page.evaluate(() => document.activeElement.closest('li')?.dataset.id), uuid(1));
    assert.match(await page.locator('#messages').textContent(), /Deleted “Stretch”\.\s*Undo/);
    // Nothing is sent while the undo is offered (about 8 seconds), then the DELETE goes.
    assert.deepEqual(dataTitles(dir), ['Buy milk', 'Dentist', 'Stretch']);
    const deadline = Date.now() + 12000;
    while (dataTitles(dir).includes('Stretch') && Date.now() < deadline) await new Promise((done) => setTimeout(done, 50));
    assert.deepEqual(dataTitles(dir), ['Buy milk', 'Dentist']);
    assert.ok(Date.now() - started >= 7000, `sent after ${Date.now() - started} ms`);
    await until(async () => assert.equal(await page.locator('#messages').isVisible(), false));
    assert.deepEqual(await titles(page), ['Dentist', 'Buy milk']);
  });

  test('hand-written data is shown as text, and an unknown template keeps its details', async (t) => {
    const odd = [
      entry({
        id: uuid(8),
        template_type: 'journal',
        title: '<img src=x onerror="window.injected=1">',
        description: 'Tab\tand <b>tags</b>',
        tags: ['<script>'],
        frequency: 'yearly',
        event_date: '+10000-01-01T00:00:00Z',
        details: 'kept as it is',
        created_at: '2020-01-05T08:00:00.123456789Z',
      }),
      entry({ id: uuid(9), template_type: 'note', title: 'No details', details: null }),
    ];
    const { page, dir } = await openApp(t, { entries: odd });
    assert.deepEqual(await titles(page), ['<img src=x onerror="window.injected=1">', 'No details']);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.equal(await page.locator('#view img, #view script, #view .description *').count(), 0);
    const text = await item(page, 'onerror').textContent();
    assert.match(text, /Tab\tand <b>tags<\/b>/);
    assert.match(text, /journal/);
    assert.match(text, /#<script>/);
    assert.match(text, /Jan 1, 10000/);
    assert.match(text, /Created Jan 5, 2020, 9:00\s?AM/);

    await item(page, 'onerror').getByRole('button', { name: /^Edit/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Edit entry' });
    assert.equal(await dialog.getByLabel('How often').inputValue(), 'yearly');
    await dialog.getByLabel('Title').fill('Journal');
    await save(dialog);
    await until(() => assert.ok(dataTitles(dir).includes('Journal')));
    const stored = readData(dir).find((e) => e.id === uuid(8));
    assert.equal(stored.template_type, 'journal');
    assert.equal(stored.details, 'kept as it is');
    assert.equal(stored.event_date, '+10000-01-01T00:00:00Z');
    assert.equal(stored.frequency, 'yearly');

    // A note whose details are null gets a body object on its first edit.
    await item(page, 'No details').getByRole('button', { name: /^Edit/ }).click();
    await page.getByRole('dialog', { name: 'Edit note' }).getByLabel('Body').fill('Now with a body');
    await save(page.getByRole('dialog', { name: 'Edit note' }));
    await until(() => assert.deepEqual(readData(dir).find((e) => e.id === uuid(9)).details, { body: 'Now with a body' }));
  });

  test('ten thousand entries: only the rows in sight are in the page, and the search is announced', async (t) => {
    const many = Array.from({ length: 10000 }, (_, i) =>
      entry({
        id: uuid(10000 + i),
        template_type: ['task', 'habit', 'event', 'note'][i % 4],
        title: `Entry ${i}`,
        tags: [`tag${i % 10}`],
        event_date: i % 4 === 2 ? `2030-02-${String((i % 28) + 1).padStart(2, '0')}T10:00:00Z` : null,
        details: {},
        created_at: new Date(Date.UTC(2020, 0, 1) + i * 60000).toISOString(),
      }),
    );
    const { page } = await openApp(t, { entries: many });
    assert.equal(await page.locator('#count').textContent(), '10000 entries');
    assert.equal((await titles(page))[0], 'Entry 9999');
    const rows = () => page.locator('#view li[data-id]').count();
    assert.ok((await rows()) < 40, `${await rows()} rows in the page`);
    // Scrolled to the end, the last entries are there and the first ones left.
    await page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
    await until(async () => assert.equal((await titles(page)).at(-1), 'Entry 0'));
    assert.ok((await rows()) < 40);
    assert.equal((await titles(page)).includes('Entry 9999'), false);

    await page.getByLabel('Search').fill('entry 99');
    await until(async () => assert.equal(await page.locator('#count').textContent(), '280 of 10000 entries'));
    await until(async () => assert.equal(await page.getByRole('status').textContent(), '280 of 10000 entries.'));
    for (const view of ['Agenda', 'Habits']) {
      await page.getByRole('link', { name: view }).click();
      assert.ok((await rows()) < 40, `${view}: ${await rows()} rows`);
    }
  });
});

describe('filters', () => {
  // [what is set, titles shown] for the seed: today's first (the Dentist), then newest first.
  const cases = [
    [{ q: 'milk' }, ['Buy milk']],
    [{ q: 'FENCE' }, ['Garden plan']], // description, any case
    [{ q: 'garden' }, ['Garden plan']], // title and tag
    [{ q: 'twice' }, ['Garden plan']], // a note's body
    [{ q: 'health' }, ['Dentist', 'Stretch']], // tags
    [{ q: 'home milk' }, ['Buy milk']], // every word must match
    [{ type: 'task' }, ['File taxes', 'Buy milk']],
    [{ tag: 'home' }, ['Garden plan', 'Buy milk']],
    [{ hideDone: true }, ['Dentist', 'Garden plan', 'Stretch', 'Buy milk']],
    [{ type: 'task', tag: 'finance', hideDone: true }, []],
  ];

  async function setFilters(page, { q = '', type = '', tag = '', hideDone = false }) {
    await page.getByLabel('Search').fill(q);
    await page.getByLabel('Template').selectOption(type);
    await page.getByLabel('Tag', { exact: true }).selectOption(tag);
    await page.getByLabel('Hide done').setChecked(hideDone);
  }

  test('narrow the list by template, tag, text and done', async (t) => {
    const { page } = await openApp(t, { entries: SEED });
    for (const [filter, expected] of cases) {
      await setFilters(page, filter);
      assert.deepEqual(await titles(page), expected, JSON.stringify(filter));
    }
    assert.match(await page.locator('#view').textContent(), /No entry matches/);
    await page.getByRole('button', { name: 'Show all entries' }).click();
    assert.equal((await titles(page)).length, SEED.length);
    assert.equal(await page.getByLabel('Hide done').isChecked(), false);
  });

  test('are kept in the URL, across a reload and in the history', async (t) => {
    const { page } = await openApp(t, { entries: SEED });
    await setFilters(page, { q: 'e', type: 'task', hideDone: true });
    // A tag button in an entry sets the tag filter; a second press clears it.
    await item(page, 'Buy milk').getByRole('button', { name: 'Filter by tag home' }).click();
    const url = new URL(page.url());
    assert.deepEqual(Object.fromEntries(url.searchParams), { type: 'task', tag: 'home', q: 'e', hide_done: '1' });

    await page.reload();
    await loaded(page);
    assert.deepEqual(await titles(page), ['Buy milk']);
    assert.equal(await page.getByLabel('Search').inputValue(), 'e');
    assert.equal(await page.getByLabel('Template').inputValue(), 'task');
    assert.equal(await page.getByLabel('Tag', { exact: true }).inputValue(), 'home');
    assert.equal(await page.getByLabel('Hide done').isChecked(), true);

    await page.getByRole('link', { name: 'Agenda' }).click();
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Agenda');
    assert.equal(new URL(page.url()).searchParams.get('view'), 'agenda');
    await page.goBack();
    await until(async () => assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Entries'));
    assert.deepEqual(await titles(page), ['Buy milk']);

    await item(page, 'Buy milk').getByRole('button', { name: 'Filter by tag home' }).click();
    assert.equal(new URL(page.url()).searchParams.get('tag'), null);
  });

  test('a bookmarked filter for a tag no entry has any more still shows and can be cleared', async (t) => {
    const { page } = await openApp(t, { entries: SEED, path: '?tag=gone' });
    assert.equal(await page.getByLabel('Tag', { exact: true }).inputValue(), 'gone');
    assert.deepEqual(await titles(page), []);
    await page.getByLabel('Tag', { exact: true }).selectOption('');
    assert.equal((await titles(page)).length, SEED.length);
  });
});

describe('failures', () => {
  test('a refused request keeps the form open with its values and the server\'s message', async (t) => {
    const { page, dir } = await openApp(t);
    const dialog = await openNewForm(page, 'Note');
    await dialog.getByLabel('Title').fill('Huge note');
    await dialog.getByLabel('Body').fill('x'.repeat(2_200_000));
    await dialog.getByRole('button', { name: 'Save' }).click();
    const message = dialog.getByRole('alert');
    await until(async () =>
      assert.equal(
        await message.textContent(),
        'This entry is larger than the 2 MiB the server accepts. The server said: “Failed to buffer the request body: length limit exceeded”',
      ),
    );
    assert.equal(await dialog.isVisible(), true);
    await page.screenshot({ path: screenshotPath('form-refused') });
    assert.equal(await dialog.getByLabel('Title').inputValue(), 'Huge note');
    assert.equal((await dialog.getByLabel('Body').inputValue()).length, 2_200_000);
    assert.equal(readData(dir), null);

    // Shortened, it goes through.
    await dialog.getByLabel('Body').fill('x'.repeat(1000));
    await save(dialog);
    assert.deepEqual(dataTitles(dir), ['Huge note']);
  });

  test('with the server down, nothing typed is lost and a one-click change is reported', async (t) => {
    const { page, dir, server } = await openApp(t, { entries: SEED.slice(0, 1) });
    await server.stop();

    const dialog = await openNewForm(page, 'Event');
    await dialog.getByLabel('Title').fill('Concert');
    await dialog.getByLabel('When').fill('2030-03-01');
    await dialog.getByLabel('Time').fill('20:00');
    await dialog.getByLabel('Place').fill('Town hall');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await until(async () => assert.match(await dialog.getByRole('alert').textContent(), /could not be reached\. Nothing was saved/));
    assert.equal(await dialog.getByLabel('Title').inputValue(), 'Concert');
    assert.equal(await dialog.getByLabel('When').inputValue(), '2030-03-01');
    assert.equal(await dialog.getByLabel('Time').inputValue(), '20:00');
    assert.equal(await dialog.getByLabel('Place').inputValue(), 'Town hall');

    await server.start();
    await save(dialog);
    assert.deepEqual(dataTitles(dir), ['Buy milk', 'Concert']);
    await until(async () => assert.deepEqual(await titles(page), ['Concert', 'Buy milk']));

    await server.stop();
    const done = page.getByRole('checkbox', { name: 'Done: Buy milk' });
    await done.click();
    const alert = page.getByRole('alert').filter({ hasText: 'was not changed' });
    await until(async () => assert.match(await alert.textContent(), /“Buy milk” was not changed\. The server could not be reached/));
    assert.equal(await done.isChecked(), false, 'the box shows what the server holds');
    await page.screenshot({ path: screenshotPath('list-server-down') });
    assert.equal(readData(dir).find((e) => e.id === uuid(1)).details.done, false);
  });
});

describe('views', () => {

  // Overdue (open tasks past due, a whole day once it is over), Today, Tomorrow, the rest of the
  // week as the locale counts it, a group per month, and Earlier for past events and done tasks.
  for (const [locale, week] of [
    ['en-US', [['This week', ['Report']], ['January 2030', ['Sunday hike']]]], // weeks start on Sunday
    ['en-GB', [['This week', ['Report', 'Sunday hike']]]], // on Monday
  ]) {
    test(`the agenda's groups, in order, with their headings (${locale})`, async (t) => {
      const { page } = await openApp(t, { entries: dated, path: '?view=agenda', locale });
      // The rows: each group's heading, then its entries.
      const groups = () =>
        page.locator('#view li').evaluateAll((rows) => {
          const result = [];
          for (const row of rows) {
            if (row.querySelector('h2')) result.push([row.querySelector('h2').textContent, []]);
            else if (row.dataset.id) result.at(-1)[1].push(row.querySelector('.entry-title').firstChild.textContent);
          }
          return result;
        });
      assert.deepEqual(await groups(), [
        ['Overdue', ['Late report', 'Call bank']],
        ['Today', ['Lunch']],
        ['Tomorrow', ['Midnight']],
        ...week,
        ['February 2030', ['Trip']],
        ['January 2031', ['New year party']],
        ['Earlier', ['Paid rent', 'Old meeting', 'Older meeting']],
      ]);
      if (locale === 'en-US') {
        assert.match(await item(page, 'Lunch').textContent(), /12:30\s?PM.*at Canteen/);
        assert.match(await item(page, 'Late report').textContent(), /Tue, Jan 15.*All day/);
        assert.match(await item(page, 'Trip').textContent(), /Fri, Feb 1(?!, 2030)/);
        assert.match(await item(page, 'New year party').textContent(), /Sun, Jan 5, 2031/);
      }
      // Hide done takes the done task and the past events away.
      await page.getByLabel('Hide done').check();
      assert.deepEqual((await groups()).map(([heading]) => heading).slice(-2), ['February 2030', 'January 2031']);
    });
  }

  test('the agenda follows the filters and marks a task done in place', async (t) => {
    const { page, dir } = await openApp(t, { entries: dated, path: '?view=agenda&type=task' });
    assert.deepEqual(await titles(page), ['Late report', 'Call bank', 'Report', 'Paid rent']);
    await page.getByRole('checkbox', { name: 'Done: Report' }).click();
    await until(() => assert.equal(readData(dir).find((e) => e.id === uuid(21)).details.done, true));
    await page.getByLabel('Hide done').check();
    assert.deepEqual(await titles(page), ['Late report', 'Call bank']);
    await page.getByLabel('Search').fill('nothing like it');
    assert.match(await page.locator('#view').textContent(), /Nothing with a date/);
  });

  test('a habit shows its check-ins over the last eight weeks, each day a button', async (t) => {
    const habit = entry({
      id: uuid(30),
      template_type: 'habit',
      title: 'Read',
      frequency: 'daily',
      // The grid starts on Sunday 25 November 2029 (en-US weeks); 1 November lies before it,
      // and a text that is no day is ignored.
      details: { checkins: ['2030-01-14', '2029-12-01', '2029-11-25', '2029-11-01', 'someday', '2030-01-14'] },
    });
    const { page, dir } = await openApp(t, { entries: [habit, SEED[0]], path: '?view=habits' });
    assert.deepEqual(await titles(page), ['Read']);
    const card = item(page, 'Read');
    assert.equal(await card.locator('.summary').textContent(), 'Streak 0 days · best 1 day · 3% of the last 30 days');
    const grid = card.getByRole('group', { name: 'Check-ins of Read' });
    assert.equal(await grid.locator('.day').count(), 56);
    assert.equal(await grid.getByRole('button').count(), 53); // Thursday to Saturday are to come
    assert.equal(await grid.getByRole('button', { name: /: checked in$/ }).count(), 3);
    assert.equal(await grid.getByRole('button').first().getAttribute('aria-label'), 'Sunday, November 25, 2029: checked in');
    assert.equal(await grid.getByRole('button', { name: 'Tuesday, January 15, 2030: missed' }).getAttribute('aria-pressed'), 'false');
    assert.equal(await grid.getByRole('button').last().getAttribute('aria-label'), 'Wednesday, January 16, 2030: not checked in yet');
    // The tag and the search apply here too; the template and "Hide done" do not.
    assert.deepEqual(await page.locator('#filters .field:visible label').allTextContents(), ['Tag', 'Search']);

    await card.getByRole('button', { name: 'Check in today: Read' }).click();
    await until(async () => assert.equal(await card.locator('.summary').textContent(), 'Streak 1 day · best 1 day · 7% of the last 30 days'));
    await until(() => assert.ok(readData(dir).find((e) => e.id === uuid(30)).details.checkins.includes('2030-01-16')));
    assert.equal(await grid.getByRole('button').last().getAttribute('aria-label'), 'Wednesday, January 16, 2030: checked in');
  });
});

describe('access', () => {
  test('an entry can be created with the keyboard alone, with the focus always visible', async (t) => {
    const { page, dir } = await openApp(t, { entries: SEED.slice(0, 1) });
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        return {
          name: element.getAttribute('aria-label') ?? element.labels?.[0]?.textContent.trim() ?? element.textContent.trim(),
          outline: getComputedStyle(element).outlineStyle,
        };
      });
    const order = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Tab');
      const { name, outline } = await focused();
      order.push(name);
      assert.notEqual(outline, 'none', `focus visible on ${name}`);
    }
    assert.deepEqual(order, ['Skip to the entries', 'List', 'Agenda', 'Month', 'Habits', 'Shortcuts', 'Export', 'New entry']);

    // Escape closes the form without saving and gives the focus back.
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'New entry' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.equal((await focused()).name, 'New entry');

    // The title takes the focus first; the templates are just before it.
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    assert.equal((await focused()).name, 'Title');
    await page.keyboard.type('Typed note');
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focused()).name, 'Task');
    await page.keyboard.press('ArrowRight'); // Habit
    await page.keyboard.press('ArrowRight'); // Event
    await page.keyboard.press('ArrowRight'); // Note
    await page.keyboard.press('Tab');
    assert.equal((await focused()).name, 'Title');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Short');
    await page.keyboard.press('Tab');
    assert.equal((await focused()).name, 'Body');
    await page.keyboard.type('First line');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Second line');
    await page.keyboard.press('Tab');
    await page.keyboard.type('keys, board');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'hidden' });

    await until(() => assert.deepEqual(dataTitles(dir), ['Buy milk', 'Typed note']));
    const note = readData(dir).find((e) => e.title === 'Typed note');
    assert.deepEqual(
      [note.template_type, note.description, note.tags, note.details],
      ['note', 'Short', ['keys', 'board'], { body: 'First line\nSecond line' }],
    );
    assert.equal(await page.getByRole('status').textContent(), 'Saved “Typed note”.');
  });

  test('fits a 360-pixel phone screen in every view, the form included', async (t) => {
    const { page } = await openApp(t, { entries: SEED, viewport: PHONE, phone: true });
    const overflow = () =>
      page.evaluate(() => {
        const wide = [...document.querySelectorAll('body *')].filter((element) => {
          const box = element.getBoundingClientRect();
          return box.width > 0 && (box.right > innerWidth + 0.5 || box.left < -0.5) && !element.closest('.skip, .visually-hidden');
        });
        return { scroll: document.documentElement.scrollWidth, wide: wide.map((element) => element.outerHTML.slice(0, 80)) };
      });
    for (const view of ['list', 'agenda', 'month', 'habits']) {
      await page.getByRole('link', { name: { list: 'List', agenda: 'Agenda', month: 'Month', habits: 'Habits' }[view] }).click();
      assert.deepEqual(await overflow(), { scroll: PHONE.width, wide: [] }, view);
    }
    await page.getByRole('button', { name: 'New entry' }).click();
    const box = await page.getByRole('dialog').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= PHONE.width, `dialog at ${box.x}..${box.x + box.width}`);
    assert.deepEqual(await overflow(), { scroll: PHONE.width, wide: [] }, 'form');
    // Touch targets: no control of the list is lower than 20 pixels (the boxes; buttons are 28 or more).
    await page.keyboard.press('Escape');
    await page.getByRole('link', { name: 'List' }).click();
    const low = await page.locator('#view button, #view input').evaluateAll((controls) =>
      controls.filter((control) => control.getBoundingClientRect().height < 20).length,
    );
    assert.equal(low, 0);
  });

  test('can be added to a home screen: manifest and icons are served with their types', async (t) => {
    const { page } = await openApp(t);
    const href = await page.locator('link[rel=manifest]').getAttribute('href');
    const response = await page.request.get(new URL(href, BASE_URL).href);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], 'application/manifest+json');
    const manifest = await response.json();
    assert.equal(manifest.display, 'standalone');
    const sizes = [];
    for (const icon of manifest.icons) {
      const image = await page.request.get(new URL(icon.src, response.url()).href);
      assert.equal(image.status(), 200, icon.src);
      assert.equal(image.headers()['content-type'], icon.type, icon.src);
      sizes.push(icon.sizes);
    }
    assert.deepEqual(sizes.sort(), ['192x192', '512x512', 'any']);
  });

  // Each view at desktop and phone size in light and dark, saved as a test artefact (the README's
  // pictures come from these); every text of the page must stand out from its background (WCAG
  // AA: a contrast of 4.5 or more).
  // Local days of January 2030 from `from` (0 = 31 December 2029), `count` of them, but `skip`.
  const days = (from, count, skip = []) =>
    Array.from({ length: count }, (_, i) => new Date(Date.UTC(2030, 0, from + i)).toISOString().slice(0, 10)).filter((_, i) => !skip.includes(i));
  const made = (n) => `2020-01-${String(10 + n).padStart(2, '0')}T08:00:00Z`;
  const showcase = [
    entry({ id: uuid(40), template_type: 'habit', title: 'Read 20 pages', tags: ['reading'], frequency: 'daily', created_at: '2029-12-20T08:00:00Z', details: { checkins: [...days(-11, 12, [3, 7]), ...days(1, 15, [4])] } }),
    entry({ id: uuid(41), template_type: 'habit', title: 'Swim', frequency: 'weekly', created_at: '2029-12-02T08:00:00Z', details: { target: 2, checkins: ['2029-12-03', '2029-12-06', '2029-12-11', '2029-12-19', '2029-12-21', '2029-12-27', '2029-12-30', '2030-01-02', '2030-01-04', '2030-01-09', '2030-01-11', '2030-01-15'] } }),
    entry({ id: uuid(42), title: 'Water the plants', tags: ['home'], event_date: '2030-01-18T08:00:00Z', created_at: made(1), details: { done: false, done_at: null, repeat: { every: 1, unit: 'week' }, completions: ['2030-01-11T08:10:00.000Z'] } }),
    entry({ id: uuid(43), title: 'Renew passport', tags: ['errands'], event_date: '2030-01-13T23:00:00Z', created_at: made(2), details: { done: false, done_at: null, all_day: true } }),
    entry({ id: uuid(44), template_type: 'event', title: 'Team dinner', event_date: '2030-01-24T18:00:00Z', created_at: made(3), details: { place: 'Harbour Grill' } }),
    entry({ id: uuid(45), template_type: 'event', title: 'Ski trip', tags: ['travel'], event_date: '2030-02-07T23:00:00Z', created_at: made(4), details: { place: 'Zermatt', all_day: true } }),
  ];
  for (const colorScheme of ['light', 'dark']) {
    test(`is readable in the ${colorScheme} scheme (screenshots of every view)`, async (t) => {
      const { page } = await openApp(t, { entries: [...SEED, ...dated.slice(0, 4), ...showcase], colorScheme });
      const lowContrast = () =>
        page.evaluate(() => {
          const rgb = (text) => text.match(/[\d.]+/g).map(Number);
          const luminance = ([r, g, b]) => {
            const lin = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
            return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
          };
          const background = (element) => {
            for (let node = element; node; node = node.parentElement) {
              const color = getComputedStyle(node).backgroundColor;
              const parts = rgb(color);
              if (parts.length < 4 || parts[3] === 1) return parts.slice(0, 3);
            }
            return rgb(getComputedStyle(document.body).backgroundColor);
          };
          const poor = [];
          const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          while (walker.nextNode()) {
            const element = walker.currentNode.parentElement;
            if (!walker.currentNode.textContent.trim() || !element.checkVisibility() || element.closest('.visually-hidden')) continue;
            const style = getComputedStyle(element);
            const [a, b] = [luminance(rgb(style.color)), luminance(background(element))];
            const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
            if (ratio < 4.5 && !(Number(style.opacity) < 1)) poor.push(`${walker.currentNode.textContent.trim().slice(0, 30)}: ${ratio.toFixed(2)}`);
          }
          return poor;
        });
      // Entries out of sight are not laid out, so a desktop shot grows the window to the page.
      const showWholePage = async () => {
        for (let i = 0; i < 3; i++) {
          const height = await page.evaluate(() => document.documentElement.scrollHeight);
          await page.setViewportSize({ width: DESKTOP.width, height: Math.max(height, DESKTOP.height) });
        }
      };
      for (const [size, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
        for (const view of ['List', 'Agenda', 'Month', 'Habits']) {
          await page.setViewportSize(viewport);
          await page.getByRole('link', { name: view }).click();
          assert.deepEqual(await lowContrast(), [], `${view} ${size}`);
          if (size === 'desktop') await showWholePage();
          await page.screenshot({ path: screenshotPath(`${view.toLowerCase()}-${size}-${colorScheme}`) });
        }
        await page.setViewportSize(viewport);
        await page.getByRole('link', { name: 'List' }).click();
        const dialog = await openNewForm(page, 'Event');
        await dialog.getByLabel('Title').fill('Concert');
        await dialog.getByLabel('When').fill('2030-03-01');
        await dialog.getByLabel('Time').fill('20:00');
        assert.deepEqual(await lowContrast(), [], `form ${size}`);
        await page.screenshot({ path: screenshotPath(`form-${size}-${colorScheme}`) });
        await page.keyboard.press('Escape');
      }
    });
  }
});
