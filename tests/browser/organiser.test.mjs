// End-to-end tests of the page as a daily organiser: due dates in words (overdue, today,
// tomorrow) with a fixed clock, days without a time, the list's order, the month view, repeating
// tasks, habits' streaks and check-ins on past days, and quick add. Changes are checked in the
// server's data.json.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { entry, readData, uuid } from './harness.mjs';
import { item, loaded, openApp, openNewForm, save, stored, titles, until, useBrowser } from './pages.mjs';

useBrowser();

const task = (n, title, eventDate, details = {}) =>
  entry({ id: uuid(n), title, event_date: eventDate, details: { done: false, done_at: null, ...details } });
// A row's text as laid out (its parts apart), spaces collapsed.
const rowText = async (page, title) => (await item(page, title).innerText()).replace(/\s+/g, ' ');

describe('due dates', () => {
  // The page's clock is Wednesday 16 January 2030, 10:00 in Berlin.
  const entries = [
    task(1, 'Past due', '2030-01-16T08:00:00Z'),
    task(2, 'Later today', '2030-01-16T16:00:00Z'),
    task(3, 'All of today', '2030-01-15T23:00:00Z', { all_day: true }),
    task(4, 'All of yesterday', '2030-01-14T23:00:00Z', { all_day: true }),
    task(5, 'Tomorrow morning', '2030-01-17T08:30:00Z'),
    task(6, 'Next year', '2031-02-03T08:00:00Z'),
    task(7, 'Done late', '2030-01-15T08:00:00Z', { done: true, done_at: '2030-01-15T09:00:00Z' }),
    entry({ id: uuid(8), template_type: 'event', title: 'Past event', event_date: '2030-01-15T08:00:00Z', details: {} }),
    entry({ id: uuid(9), template_type: 'note', title: 'Stamps', created_at: '2029-05-01T08:00:00Z', updated_at: '2030-01-10T12:00:00Z', details: {} }),
  ];

  test('overdue, today and tomorrow are said in words, and the year only when it is not this one', async (t) => {
    const { page } = await openApp(t, { entries });
    const cases = [
      ['Past due', /Overdue · due Today, 9:00 AM/],
      ['Later today', /Due Today, 5:00 PM/],
      ['All of today', /Due Today(?!,)/],
      ['All of yesterday', /Overdue · due Tue, Jan 15(?!,)/],
      ['Tomorrow morning', /Due Tomorrow, 9:30 AM/],
      ['Next year', /Due Mon, Feb 3, 2031, 9:00 AM/],
      ['Done late', /Due Tue, Jan 15, 9:00 AM/],
      ['Past event', /Tue, Jan 15, 9:00 AM/],
      ['Stamps', /Created May 1, 2029, 10:00 AM Updated Jan 10, 1:00 PM/],
    ];
    for (const [title, text] of cases) assert.match(await rowText(page, title), text, title);
    const overdue = await page.locator('#view li.is-overdue .entry-title').evaluateAll((nodes) => nodes.map((node) => node.firstChild.textContent));
    assert.deepEqual(overdue.sort(), ['All of yesterday', 'Past due']);
    assert.doesNotMatch(await rowText(page, 'Done late'), /Overdue/);
    assert.doesNotMatch(await rowText(page, 'Past event'), /Overdue/);

    // The same page at 18:30 (the clock moved): the task of 17:00 is overdue now.
    await page.clock.setFixedTime(new Date('2030-01-16T17:30:00Z'));
    await page.reload();
    await loaded(page);
    assert.match(await rowText(page, 'Later today'), /Overdue · due Today, 5:00 PM/);
  });

  test('a day without a time goes to data.json as the local midnight with the day in all_day, and comes back as the day', async (t) => {
    const { page, dir } = await openApp(t);
    const dialog = await openNewForm(page, 'Task');
    await dialog.getByLabel('Title').fill('Pay rent');
    // The quick picks set the day and leave the time as it is.
    const picks = [
      ['Today', '2030-01-16'],
      ['Next week', '2030-01-21'], // next week's first working day: the week starts on Sunday in en-US
      ['No date', ''],
      ['Tomorrow', '2030-01-17'],
    ];
    for (const [pick, value] of picks) {
      await dialog.getByRole('button', { name: pick, exact: true }).click();
      assert.equal(await dialog.getByLabel('Due').inputValue(), value, pick);
    }
    assert.equal(await dialog.getByLabel('Time').inputValue(), '');
    await save(dialog);
    const id = readData(dir)[0].id;
    assert.equal(stored(dir, id).event_date, '2030-01-16T23:00:00Z'); // midnight in Berlin
    assert.deepEqual(stored(dir, id).details, { done: false, done_at: null, all_day: '2030-01-17' });
    await until(async () => assert.match(await rowText(page, 'Pay rent'), /Due Tomorrow(?!,)/));

    // A time makes it a moment; taking the time away makes it a day again.
    const edit = page.getByRole('dialog', { name: 'Edit task' });
    await page.getByRole('button', { name: 'Edit: Pay rent' }).click();
    assert.deepEqual([await edit.getByLabel('Due').inputValue(), await edit.getByLabel('Time').inputValue()], ['2030-01-17', '']);
    await edit.getByLabel('Time').fill('08:15');
    await save(edit);
    await until(() => assert.equal(stored(dir, id).event_date, '2030-01-17T07:15:00Z'));
    assert.deepEqual(stored(dir, id).details, { done: false, done_at: null });
    await until(async () => assert.match(await rowText(page, 'Pay rent'), /Due Tomorrow, 8:15 AM/));
    await page.getByRole('button', { name: 'Edit: Pay rent' }).click();
    await edit.getByLabel('Time').fill('');
    await save(edit);
    await until(() => assert.deepEqual(stored(dir, id).details, { done: false, done_at: null, all_day: '2030-01-17' }));
    assert.equal(stored(dir, id).event_date, '2030-01-16T23:00:00Z');

    // An event for a whole day, shown so in the agenda.
    const event = await openNewForm(page, 'Event');
    await event.getByLabel('Title').fill('Holiday');
    await event.getByLabel('When').fill('2030-01-18');
    await save(event);
    const holiday = readData(dir).find((e) => e.title === 'Holiday');
    assert.deepEqual([holiday.event_date, holiday.details], ['2030-01-17T23:00:00Z', { all_day: '2030-01-18', place: '' }]);
    await page.getByRole('link', { name: 'Agenda' }).click();
    assert.match(await rowText(page, 'Holiday'), /Fri, Jan 18 All day/);
  });

  test('the list is sorted overdue and today first, by newest, due date or title, kept in the URL', async (t) => {
    const list = [
      task(20, 'banana', '2030-02-01T08:00:00Z'),
      task(21, 'Apple', null),
      task(22, 'cherry', '2030-01-10T08:00:00Z'),
      task(23, 'Äpfel', '2030-01-20T08:00:00Z'),
    ].map((e, i) => ({ ...e, created_at: `2020-01-0${i + 1}T08:00:00Z` }));
    const { page } = await openApp(t, { entries: list });
    // By default the overdue first (cherry), then the others newest first.
    assert.deepEqual(await titles(page), ['cherry', 'Äpfel', 'Apple', 'banana']);
    await page.getByLabel('Sort').selectOption('newest');
    assert.deepEqual(await titles(page), ['Äpfel', 'cherry', 'Apple', 'banana']);
    await page.getByLabel('Sort').selectOption('due');
    assert.deepEqual(await titles(page), ['cherry', 'Äpfel', 'banana', 'Apple']); // undated last
    assert.equal(new URL(page.url()).searchParams.get('sort'), 'due');
    await page.reload();
    await loaded(page);
    assert.deepEqual(await titles(page), ['cherry', 'Äpfel', 'banana', 'Apple']);
    await page.getByLabel('Sort').selectOption('title');
    assert.deepEqual(await titles(page), ['Äpfel', 'Apple', 'banana', 'cherry']); // "apf" before "app"
  });
});

describe('month', () => {
  const january = [
    ...['Standup', 'Dentist', 'Lunch', 'Call', 'Review'].map((title, i) =>
      task(40 + i, title, `2030-01-16T${String(8 + i).padStart(2, '0')}:00:00Z`),
    ),
    task(46, 'New year', '2029-12-31T23:00:00Z', { all_day: true }), // 1 January
    entry({ id: uuid(47), template_type: 'event', title: 'Party', event_date: '2030-01-31T19:00:00Z', details: {} }),
    entry({ id: uuid(48), template_type: 'event', title: 'February', event_date: '2030-02-01T09:00:00Z', details: {} }),
  ];
  const grid = (page) =>
    page.locator('.month-grid').evaluate((element) => ({
      head: [...element.querySelectorAll('.weekday')].map((cell) => cell.textContent),
      days: [...element.querySelectorAll('.day-open')].map((button) => button.textContent),
      first: [...element.querySelectorAll('.month-day')].findIndex((cell) => !cell.classList.contains('other-month')),
    }));

  for (const [locale, expected] of [
    ['en-US', { title: 'January 2030', head: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'], first: 2, start: '30', today: 'Wednesday, January 16, 2030, today: 5 entries' }],
    ['de-DE', { title: 'Januar 2030', head: ['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So'], first: 1, start: '31', today: 'Mittwoch, 16. Januar 2030, today: 5 entries' }],
  ]) {
    test(`a grid of the month from the locale's first weekday (${locale})`, async (t) => {
      const { page } = await openApp(t, { entries: january, path: '?view=month&month=2030-01', locale });
      assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), expected.title);
      const shown = await grid(page);
      assert.deepEqual(shown.head, expected.head);
      assert.equal(shown.first, expected.first);
      assert.equal(shown.days[0], expected.start);
      assert.equal(shown.days.length % 7, 0);
      // A day shows its first entries and counts the others; other months' days show none.
      const today = page.locator('.month-day.is-today');
      assert.deepEqual(await today.locator('.cell-entry').allTextContents(), ['Standup', 'Dentist', 'Lunch']);
      assert.equal(await today.locator('.cell-more').textContent(), '+2 more');
      assert.equal(await today.locator('.day-open').getAttribute('aria-label'), expected.today);
      assert.equal(await today.locator('.day-open').getAttribute('aria-current'), 'date');
      assert.equal(await page.locator('.month-day.other-month .cell-entry').count(), 0);
      assert.deepEqual(await page.locator('.month-day:not(.other-month) .cell-entry').allTextContents(), ['New year', 'Standup', 'Dentist', 'Lunch', 'Party']);
    });
  }

  test('a day opens its list; arrow keys move between days and months; previous, next and today', async (t) => {
    const { page, dir } = await openApp(t, { entries: january, path: '?view=month' });
    const day = (name) => page.getByRole('button', { name: new RegExp(`^${name}`) });
    // The day's number opens it (its entries open themselves).
    await day('Wednesday, January 16, 2030').click({ position: { x: 12, y: 12 } });
    assert.equal(new URL(page.url()).searchParams.get('day'), '2030-01-16');
    assert.equal(await page.getByRole('heading', { level: 2, name: 'Wednesday, January 16, 2030' }).count(), 1);
    assert.deepEqual(await titles(page), ['Standup', 'Dentist', 'Lunch', 'Call', 'Review']);
    // Its entries have their controls.
    await page.getByRole('checkbox', { name: 'Done: Call' }).click();
    await until(() => assert.equal(stored(dir, uuid(43)).details.done, true));

    const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
    await day('Wednesday, January 16, 2030').focus();
    for (const [key, name] of [
      ['ArrowRight', 'Thursday, January 17, 2030: no entries'],
      ['ArrowDown', 'Thursday, January 24, 2030: no entries'],
      ['End', 'Saturday, January 26, 2030: no entries'],
      ['ArrowLeft', 'Friday, January 25, 2030: no entries'],
      ['ArrowUp', 'Friday, January 18, 2030: no entries'],
      ['Home', 'Sunday, January 13, 2030: no entries'],
    ]) {
      await page.keyboard.press(key);
      assert.equal(await focused(), name, key);
    }
    await page.keyboard.press('PageDown');
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'February 2030');
    assert.equal(await focused(), 'Wednesday, February 13, 2030: no entries');
    // The grid is one Tab stop.
    assert.equal(await page.locator('.day-open[tabindex="0"]').count(), 1);

    await page.getByRole('button', { name: /^Previous month/ }).click();
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'January 2030');
    await page.getByRole('button', { name: /^Next month/ }).click();
    await page.getByRole('button', { name: /^Next month/ }).click();
    assert.equal(new URL(page.url()).searchParams.get('month'), '2030-03');
    await page.getByRole('button', { name: 'Today', exact: true }).click();
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'January 2030');
    assert.equal(await page.getByRole('heading', { level: 2, name: 'Wednesday, January 16, 2030' }).count(), 1);
  });

  test('on a phone the month is a compact grid above a list of the days that have entries', async (t) => {
    const { page } = await openApp(t, { entries: january, path: '?view=month', viewport: { width: 360, height: 740 }, phone: true });
    assert.equal(await page.locator('.month-grid.compact').count(), 1);
    assert.equal(await page.locator('.month-day.is-today .cell-dot').count(), 3);
    const headings = await page.locator('#view .agenda-heading').allTextContents();
    assert.deepEqual(headings, ['Tue, Jan 1', 'Today · Wed, Jan 16', 'Thu, Jan 31']);
    assert.deepEqual(await titles(page), ['New year', 'Standup', 'Dentist', 'Lunch', 'Call', 'Review', 'Party']);
  });
});

describe('repeating tasks', () => {
  // The next occurrence at a month's end, across daylight saving time and a year on is tested in
  // tests/node/edits.test.mjs.
  test('ticked done twice it stays one entry: completions and the next due date in data.json; undo takes both back', async (t) => {
    const entries = [task(50, 'Water plants', '2030-01-16T08:00:00Z', { repeat: { every: 1, unit: 'week' }, completions: [] })];
    const { page, dir } = await openApp(t, { entries });
    assert.match(await rowText(page, 'Water plants'), /Overdue · due Today, 9:00 AM Repeats weekly/);
    const box = page.getByRole('checkbox', { name: 'Done: Water plants' });
    await box.click();
    await until(() => assert.equal(stored(dir, uuid(50)).event_date, '2030-01-23T08:00:00Z'));
    assert.deepEqual(stored(dir, uuid(50)).details.completions, ['2030-01-16T09:00:00.000Z']);
    assert.equal(stored(dir, uuid(50)).details.done, false);
    await until(async () => assert.match(await rowText(page, 'Water plants'), /Due Wed, Jan 23, 9:00 AM Repeats weekly/));
    assert.equal(await box.isChecked(), false);
    assert.match(await page.locator('#messages').textContent(), /“Water plants” done; next due Wed, Jan 23, 9:00 AM\./);

    await box.click();
    await until(() => assert.equal(stored(dir, uuid(50)).event_date, '2030-01-30T08:00:00Z'));
    assert.equal(stored(dir, uuid(50)).details.completions.length, 2);
    await page.getByRole('button', { name: /^Undo: “Water plants” done; next due Wed, Jan 30/ }).click();
    await until(() => assert.equal(stored(dir, uuid(50)).event_date, '2030-01-23T08:00:00Z'));
    assert.deepEqual(stored(dir, uuid(50)).details.completions, ['2030-01-16T09:00:00.000Z']);
    assert.equal(readData(dir).length, entries.length);
  });

  test('the form sets a repeat, which needs a due date', async (t) => {
    const { page, dir } = await openApp(t);
    const dialog = await openNewForm(page, 'Task');
    await dialog.getByLabel('Title').fill('Stretch report');
    await dialog.getByLabel('Repeats').selectOption('week');
    await dialog.getByLabel('Every').fill('2');
    assert.equal(await dialog.getByLabel('Due').evaluate((input) => input.required), true);
    await dialog.getByRole('button', { name: 'Today', exact: true }).click();
    await save(dialog);
    assert.deepEqual(readData(dir)[0].details, { done: false, done_at: null, all_day: '2030-01-16', repeat: { every: 2, unit: 'week', anchor: '2030-01-16' }, completions: [] });
    await until(async () => assert.match(await rowText(page, 'Stretch report'), /Due Today Repeats every 2 weeks/));
    // Never repeating again takes the key away.
    await page.getByRole('button', { name: 'Edit: Stretch report' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit task' });
    assert.equal(await edit.getByLabel('Every').inputValue(), '2');
    await edit.getByLabel('Repeats').selectOption('');
    await save(edit);
    await until(() => assert.deepEqual(readData(dir)[0].details, { done: false, done_at: null, all_day: '2030-01-16', completions: [] }));
  });
});

describe('habits', () => {
  // Monday 4 February 2030, 10:00 in Berlin; weeks start on Monday (en-GB). The runs below cross
  // the end of January.
  const NOW = new Date('2030-02-04T09:00:00Z');
  const days = (from, to) => {
    const list = [];
    for (let day = new Date(`${from}T12:00:00Z`); day <= new Date(`${to}T12:00:00Z`); day.setUTCDate(day.getUTCDate() + 1)) {
      list.push(day.toISOString().slice(0, 10));
    }
    return list;
  };
  const habit = (n, title, frequency, created, checkins, target) =>
    entry({
      id: uuid(n),
      template_type: 'habit',
      title,
      frequency,
      created_at: `${created}T08:00:00Z`,
      details: { checkins, ...(target ? { target } : {}) },
    });
  const habits = [
    habit(60, 'Read', 'daily', '2030-01-05', [...days('2030-01-05', '2030-01-19'), ...days('2030-01-21', '2030-02-03')]),
    habit(61, 'Clean', 'weekly', '2030-01-01', ['2030-01-02', '2030-01-09', '2030-01-16', '2030-01-31', '2030-02-04']),
    habit(62, 'Swim', 'weekly', '2030-01-14', ['2030-01-15', '2030-01-17', '2030-01-21', '2030-01-23', '2030-01-25', '2030-01-29', '2030-01-31', '2030-02-02'], 3),
  ];

  // The streaks of each kind of habit are tested in tests/node/habits.test.mjs; here they are shown.
  test('streaks are shown in the list and in the habits view, whose grids start at each habit', async (t) => {
    const { page } = await openApp(t, { entries: habits, now: NOW, locale: 'en-GB' });
    assert.equal(await item(page, 'Read').locator('.habit-part').textContent(), 'Daily · streak 14 days, best 15 days · 93% of the last 30 days');
    assert.equal(await item(page, 'Swim').locator('.habit-part').textContent(), '3 times a week · streak 2 weeks, best 2 weeks · 85% of the last 22 days');
    // In the habits view, with grids that start at each habit's first week.
    await page.getByRole('link', { name: 'Habits' }).click();
    const card = (title) => item(page, title);
    assert.equal(await card('Read').locator('.summary').textContent(), 'Streak 14 days · best 15 days · 93% of the last 30 days');
    assert.equal(await card('Swim').locator('.summary').textContent(), 'Streak 2 weeks · best 2 weeks · 85% of the last 22 days');
    const swim = card('Swim').getByRole('group', { name: 'Check-ins of Swim' });
    assert.equal(await swim.getByRole('button').count(), 22); // 14 January to today
    assert.deepEqual(await swim.locator('.period-status [aria-hidden]').allTextContents(), ['2/3', '✓', '✓', '0/3']);
    assert.match(await swim.getByRole('button').first().getAttribute('aria-label'), /^Monday,? 14 January 2030: no check-in$/);
    const read = card('Read').getByRole('group', { name: 'Check-ins of Read' });
    assert.equal(await read.getByRole('button').count(), 31); // 5 January to today
    assert.deepEqual(await read.getByRole('button', { name: /: missed$/ }).evaluateAll((cells) => cells.map((cell) => cell.dataset.day)), ['2030-01-20']);
  });

  test('any past day can be checked in or cleared from its cell, and undone', async (t) => {
    const { page, dir } = await openApp(t, { entries: habits.slice(0, 1), now: NOW, locale: 'en-GB', path: '?view=habits' });
    const card = item(page, 'Read');
    const cell = (state) => card.getByRole('button', { name: new RegExp(`^Sunday,? 20 January 2030: ${state}$`) });
    await cell('missed').click();
    await until(() => assert.ok(stored(dir, uuid(60)).details.checkins.includes('2030-01-20')));
    await until(async () => assert.equal(await card.locator('.summary').textContent(), 'Streak 30 days · best 30 days · 97% of the last 30 days'));
    assert.equal(await cell('checked in').getAttribute('aria-pressed'), 'true');
    assert.match(await page.locator('#messages').textContent(), /“Read” checked in for Sunday,? 20 January 2030\./);
    // The focus stays on the cell; a second press clears the day.
    await page.keyboard.press('Enter');
    await until(() => assert.equal(stored(dir, uuid(60)).details.checkins.includes('2030-01-20'), false));
    await until(async () => assert.equal(await cell('missed').count(), 1));
    await page.getByRole('button', { name: /^Undo: “Read” no longer checked in/ }).click();
    await until(() => assert.ok(stored(dir, uuid(60)).details.checkins.includes('2030-01-20')));
    assert.deepEqual(stored(dir, uuid(60)).details.checkins, days('2030-01-05', '2030-02-03'));
  });
});

describe('quick add', () => {
  // [line, what it creates] for a moment, a whole day and another template; what every kind of
  // line reads as is tested in tests/node/quick-add.test.mjs. The clock: Wednesday 16 January
  // 2030, 10:00 in Berlin.
  const lines = [
    ['Dentist fri 3pm #health', { template_type: 'task', title: 'Dentist', tags: ['health'], event_date: '2030-01-18T14:00:00Z', all_day: undefined }],
    ['Call mom tomorrow', { template_type: 'task', title: 'Call mom', tags: [], event_date: '2030-01-16T23:00:00Z', all_day: '2030-01-17' }],
    ['habit: Stretch #health', { template_type: 'habit', title: 'Stretch', tags: ['health'], event_date: null, frequency: 'daily' }],
    ['note: Ideas for fri', { template_type: 'note', title: 'Ideas for fri', tags: [], event_date: null }],
  ];

  test('lines and what each creates, shown before Enter creates it', async (t) => {
    const { page, dir } = await openApp(t);
    const line = page.getByLabel('Quick add');
    const preview = page.locator('#quick-add-preview');
    await line.fill('Dentist fri 3pm #health');
    assert.equal(await preview.textContent(), 'Enter creates: Task “Dentist”, due Fri, Jan 18, 3:00 PM, #health');
    await line.fill('#alone');
    assert.equal(await preview.textContent(), 'Type a title as well.');
    await line.press('Enter');
    await line.fill('Call mom tomorrow');
    assert.equal(await preview.textContent(), 'Enter creates: Task “Call mom”, due Thu, Jan 17, all day');
    await line.fill('');
    assert.equal(await preview.isVisible(), false);
    assert.equal(readData(dir), null, 'nothing was created without a title');

    for (const [text, expected] of lines) {
      await line.fill(text);
      await line.press('Enter');
      await until(() => assert.equal(readData(dir)?.at(-1).title, expected.title, text));
      const made = readData(dir).at(-1);
      const { all_day: allDay, ...fields } = expected;
      for (const [key, value] of Object.entries(fields)) assert.deepEqual(made[key], value, `${text}: ${key}`);
      assert.equal(made.details?.all_day, allDay, `${text}: all_day`);
      await until(async () => assert.equal(await line.inputValue(), ''));
    }
    assert.match(await page.getByRole('status').textContent(), /^Created Note “Ideas for fri”/);
    await until(async () => assert.equal((await titles(page)).length, lines.length));
  });

  test("the browser's language: its words and short dates", async (t) => {
    const { page, dir } = await openApp(t, { locale: 'de-DE' });
    const line = page.getByLabel('Quick add');
    for (const [text, title, eventDate] of [
      ['Zahnarzt Freitag 15:00', 'Zahnarzt', '2030-01-18T14:00:00Z'],
      ['Urlaub 1.3.2030 #reise', 'Urlaub', '2030-02-28T23:00:00Z'],
    ]) {
      await line.fill(text);
      await line.press('Enter');
      await until(() => assert.equal(readData(dir)?.at(-1).title, title, text));
      assert.equal(readData(dir).at(-1).event_date, eventDate, text);
    }
    assert.deepEqual(readData(dir).at(-1).tags, ['reise']);
  });

  test('the next line typed while one is being created is kept, and its Enter creates it', async (t) => {
    const { page, dir } = await openApp(t);
    const line = page.getByLabel('Quick add');
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/api/entries', async (route) => {
      if (route.request().method() === 'POST') await held;
      await route.continue();
    });
    await line.fill('First tomorrow');
    await line.press('Enter');
    await line.fill('Second today');
    await line.press('Enter');
    release();
    await until(() => assert.deepEqual(readData(dir)?.map((entry) => entry.title), ['First', 'Second']));
    await until(async () => assert.equal(await line.inputValue(), ''));
  });
});
