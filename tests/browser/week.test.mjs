// End-to-end tests of the organiser's dates through a week: a whole day is the same day in four
// time zones, an overdue daily repeat ticked off once reaches today (from the list and from the
// form), a later repeat refuses to be ticked, the form makes an event that ends and repeats on the
// last Friday, an event over midnight shows on both days in the agenda and the month, a habit counts eight check-ins a day, a check-in goes before a habit's
// creation and back through its weeks, a month cell's entry opens it, and on a phone the
// floating button never covers a control. Changes are checked in the server's data.json.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { entry, readData, screenshotPath, uuid } from './harness.mjs';
import { PHONE, item, openApp, openNewForm, save, stored, until, useBrowser } from './pages.mjs';

useBrowser();

const ZONES = ['Europe/Berlin', 'America/Sao_Paulo', 'America/Los_Angeles', 'Pacific/Auckland'];
const rowText = async (page, title) => (await item(page, title).innerText()).replace(/\s+/g, ' ');
const task = (n, title, eventDate, details = {}) =>
  entry({ id: uuid(n), title, event_date: eventDate, details: { done: false, done_at: null, ...details } });

test('a whole day written in any of four time zones is that day in each of them', async (t) => {
  // The clock: Wednesday 16 January 2030; the day is Wednesday 23 January.
  const { page, openElsewhere, dir } = await openApp(t);
  const writers = [page, ...(await Promise.all(ZONES.slice(1).map((zone) => openElsewhere(zone))))];
  for (const [i, writer] of writers.entries()) {
    const line = writer.getByLabel('Quick add');
    await line.fill(`Written in ${ZONES[i].split('/')[1]} 2030-01-23`);
    await line.press('Enter');
    await until(() => assert.equal(readData(dir)?.length, i + 1));
  }
  for (const [i, reader] of writers.entries()) {
    await reader.reload();
    await until(async () => assert.equal(await reader.locator('#view .entry').count(), 4));
    const whens = await reader.locator('#view .when-part').allTextContents();
    assert.deepEqual(whens, Array(4).fill('Due Wed, Jan 23'), `read in ${ZONES[i]}`);
  }
  // Each writer stored its own midnight, for sorting and other clients, and named the day.
  assert.deepEqual(readData(dir).map((stored) => [stored.event_date, stored.details.all_day]).sort(), [
    ['2030-01-22T11:00:00Z', '2030-01-23'],
    ['2030-01-22T23:00:00Z', '2030-01-23'],
    ['2030-01-23T03:00:00Z', '2030-01-23'],
    ['2030-01-23T08:00:00Z', '2030-01-23'],
  ]);
});

describe('repeats', () => {
  test('an overdue daily repeat ticked once is due tomorrow, the days skipped missed; the form\'s Done does the same', async (t) => {
    const entries = [
      // Daily at 09:00, due a week ago: Wednesday 9 January.
      task(1, 'Take pills', '2030-01-09T08:00:00Z', { repeat: { every: 1, unit: 'day' }, completions: [] }),
      task(2, 'Water plants', '2030-01-16T07:00:00Z', { repeat: { every: 1, unit: 'week', anchor: '2030-01-16T07:00:00Z' }, completions: [] }),
    ];
    const { page, dir } = await openApp(t, { entries });
    assert.match(await rowText(page, 'Take pills'), /Overdue · due Wed, Jan 9, 9:00 AM/);
    await page.getByRole('checkbox', { name: 'Done: Take pills' }).click();
    await until(() => assert.equal(stored(dir, uuid(1)).event_date, '2030-01-17T08:00:00Z'));
    const { details } = stored(dir, uuid(1));
    assert.deepEqual(details.missed, ['2030-01-09', '2030-01-10', '2030-01-11', '2030-01-12', '2030-01-13', '2030-01-14', '2030-01-15']);
    assert.deepEqual([details.completions, details.done, details.repeat.anchor], [['2030-01-16T09:00:00.000Z'], false, '2030-01-09T08:00:00.000Z']);
    await until(async () => assert.match(await rowText(page, 'Take pills'), /Due Tomorrow, 9:00 AM/));
    assert.equal(await item(page, 'Take pills').locator('.overdue').count(), 0);

    // The form's Done box on a repeating task ticks off the occurrence due, as the list's box does.
    await page.getByRole('button', { name: 'Edit: Water plants' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit task' });
    await edit.getByLabel('Done').check();
    await save(edit);
    await until(() => assert.equal(stored(dir, uuid(2)).event_date, '2030-01-23T07:00:00Z'));
    assert.deepEqual([stored(dir, uuid(2)).details.done, stored(dir, uuid(2)).details.completions.length], [false, 1]);

    // In the agenda the later occurrences show, marked; ticking one is refused in words.
    await page.getByRole('link', { name: 'Agenda' }).click();
    const later = page.locator('#view .agenda-item.is-repeat').filter({ hasText: 'Take pills' });
    await until(async () => assert.ok((await later.count()) >= 10));
    assert.match(await later.first().innerText(), /Repeat/);
    await later.first().getByRole('checkbox').click();
    await until(async () => assert.match(await page.locator('#messages').textContent(), /“Take pills” on Fri, Jan 18 is a later repeat, not due yet: tick off the one due \(Tomorrow, 9:00 AM\) first\./));
    assert.equal(await later.first().getByRole('checkbox').isChecked(), false);
    assert.equal(stored(dir, uuid(1)).event_date, '2030-01-17T08:00:00Z');
  });


  test('the form makes an event that ends and repeats on the last Friday of each month, and shows both back', async (t) => {
    const { page, dir } = await openApp(t);
    const dialog = await openNewForm(page, 'Event');
    await dialog.getByLabel('Title').fill('Team dinner');
    await dialog.getByLabel('When').fill('2030-01-25');
    await dialog.getByLabel('Time', { exact: true }).fill('19:00');
    await dialog.getByLabel('Ends at').fill('22:30');
    await dialog.getByLabel('Repeats').selectOption('month');
    assert.deepEqual(await dialog.getByLabel('On', { exact: true }).locator('option').allTextContents(), ['day 25', 'the fourth Friday', 'the last Friday', 'the last day']);
    await dialog.getByLabel('On', { exact: true }).selectOption({ label: 'the last Friday' });
    await save(dialog);
    const [made] = readData(dir);
    assert.deepEqual([made.event_date, made.details], [
      '2030-01-25T18:00:00Z',
      { end: '2030-01-25T21:30:00.000Z', place: '', repeat: { anchor: '2030-01-25T18:00:00.000Z', every: 1, nth: -1, unit: 'month', weekday: 'fri' } },
    ]);
    // The last Friday of February is the 22nd; of March the 29th.
    await page.goto(`${page.url().split('?')[0]}?view=month&month=2030-03`);
    assert.deepEqual(await page.locator('.cell-entry').evaluateAll((cells) => cells.map((cell) => cell.closest('.month-day').querySelector('.day-open').dataset.day)), ['2030-03-29']);
    await page.locator('.cell-entry').click();
    const edit = page.getByRole('dialog', { name: 'Edit event' });
    assert.deepEqual(
      [await edit.getByLabel('Ends at').inputValue(), await edit.getByLabel('Repeats').inputValue(), await edit.getByLabel('On', { exact: true }).inputValue()],
      ['22:30', 'month', 'nth:-1'],
    );
  });
});

test('an event over midnight shows on both days, in the agenda and in the month', async (t) => {
  const { page, dir } = await openApp(t);
  const line = page.getByLabel('Quick add');
  await line.fill('Party sat 22:00-03:00 #fun');
  assert.equal((await page.locator('#quick-add-preview').textContent()).replace(/\s/g, ' '), 'Enter creates: Event “Party”, Sat, Jan 19, 10:00 PM – Sun, Jan 20, 3:00 AM, #fun');
  await line.press('Enter');
  await until(() => assert.equal(readData(dir)?.length, 1));
  const [party] = readData(dir);
  assert.deepEqual([party.template_type, party.event_date, party.details.end], ['event', '2030-01-19T21:00:00Z', '2030-01-20T02:00:00.000Z']);

  await page.getByRole('link', { name: 'Agenda' }).click();
  const rows = page.locator('#view .agenda-item').filter({ hasText: 'Party' });
  await until(async () => assert.equal(await rows.count(), 2));
  assert.deepEqual(
    (await rows.locator('.when').allInnerTexts()).map((text) => text.replace(/\s+/g, ' ')),
    ['Sat, Jan 19 10:00 PM', 'Sun, Jan 20 until 3:00 AM'],
  );
  await page.getByRole('link', { name: 'Month' }).click();
  for (const day of ['2030-01-19', '2030-01-20']) {
    const cell = page.locator('.month-day').filter({ has: page.locator(`.day-open[data-day="${day}"]`) });
    assert.deepEqual(await cell.locator('.cell-entry').allTextContents(), ['Party'], day);
  }
  assert.match(await page.getByRole('button', { name: /^Sunday, January 20, 2030/ }).getAttribute('aria-label'), /1 entry$/);
});

describe('habits', () => {
  const habit = (n, title, created, checkins, target) =>
    entry({ id: uuid(n), template_type: 'habit', title, frequency: 'daily', created_at: created, details: { checkins, ...(target ? { target } : {}) } });

  test('a habit of eight a day counts each press, done at eight; a long press clears the day', async (t) => {
    const { page, dir } = await openApp(t, { entries: [habit(10, 'Drink 8 glasses', '2030-01-14T08:00:00Z', [], 8)], path: '?view=habits' });
    const card = item(page, 'Drink 8 glasses');
    const today = card.locator('.day[data-day="2030-01-16"]');
    for (let n = 1; n <= 3; n++) {
      await today.click();
      await until(async () => assert.equal(await today.textContent(), `${n}/8`));
    }
    await until(() => assert.deepEqual(stored(dir, uuid(10)).details.checkins, Array(3).fill('2030-01-16')));
    assert.equal(await today.getAttribute('aria-label'), 'Wednesday, January 16, 2030: 3 of 8');
    assert.match(await card.getByRole('button', { name: /^Check in today/ }).textContent(), /3\/8/);
    for (let n = 4; n <= 8; n++) {
      await card.getByRole('button', { name: /^Check in today/ }).click();
      await until(async () => assert.equal(await today.textContent(), `${n}/8`));
    }
    await until(async () => assert.equal(await card.locator('.summary').textContent(), 'Streak 1 day · best 1 day · 33% of the last 3 days'));
    assert.equal(await today.getAttribute('aria-pressed'), 'true');
    await until(() => assert.equal(stored(dir, uuid(10)).details.checkins.length, 8));
    await today.click({ button: 'right' });
    await until(() => assert.deepEqual(stored(dir, uuid(10)).details.checkins, []));
    await until(async () => assert.equal(await today.textContent(), '16'));
  });

  test('a day before the habit was created is checked in through the picker; the weeks page back; yesterday is two keys away', async (t) => {
    const entries = [habit(11, 'Read', '2030-01-14T08:00:00Z', ['2029-10-02', '2030-01-15'])];
    const { page, dir } = await openApp(t, { entries, path: '?view=habits' });
    const card = item(page, 'Read');
    await card.getByRole('button', { name: 'Check in another day: Read' }).click();
    const picker = page.getByRole('dialog', { name: 'Check in another day' });
    await picker.getByLabel('Day', { exact: true }).fill('2030-01-10');
    await picker.getByLabel('Checked in that day').check();
    await picker.getByRole('button', { name: 'Save' }).click();
    await until(() => assert.deepEqual(stored(dir, uuid(11)).details.checkins, ['2029-10-02', '2030-01-10', '2030-01-15']));
    await until(async () => assert.equal(await card.getByRole('button', { name: 'Thursday, January 10, 2030: checked in' }).count(), 1));

    // Back through the weeks to the first check-in (eight weeks earlier), and forward again.
    assert.equal(await card.getByRole('button', { name: 'Later ›' }).isDisabled(), true);
    await card.getByRole('button', { name: '‹ Earlier' }).click();
    await until(async () => assert.equal(await card.getByRole('button', { name: 'Tuesday, October 2, 2029: checked in' }).count(), 1));
    assert.equal(await card.locator('.grid-span').textContent(), 'Sun, Sep 30, 2029 – Sat, Nov 24, 2029');
    assert.equal(await card.getByRole('button', { name: '‹ Earlier' }).isDisabled(), true);
    await card.getByRole('button', { name: 'Later ›' }).click();
    await until(async () => assert.equal(await card.getByRole('button', { name: 'Later ›' }).isDisabled(), true));

    // From the habit: → "Check in today", → "Yesterday".
    await card.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Check in yesterday: Read');
    await page.keyboard.press('Enter');
    await until(() => assert.equal(stored(dir, uuid(11)).details.checkins.includes('2030-01-15'), false));
  });
});

test('a month cell\'s entry opens it, and New entry presets the day opened', async (t) => {
  const entries = [task(20, 'Dentist', '2030-01-22T14:00:00Z'), task(21, 'Lunch', '2030-01-22T11:00:00Z')];
  const { page, dir } = await openApp(t, { entries, path: '?view=month' });
  await page.locator('.cell-entry', { hasText: 'Dentist' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit task' });
  assert.equal(await edit.getByLabel('Title').inputValue(), 'Dentist');
  await edit.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: /^Friday, January 25, 2030/ }).click({ position: { x: 12, y: 12 } });
  await page.getByRole('button', { name: 'New entry' }).click();
  const form = page.getByRole('dialog', { name: 'New entry' });
  assert.equal(await form.getByLabel('Due').inputValue(), '2030-01-25');
  await form.getByLabel('Title').fill('Pay parking');
  await save(form);
  await until(() => assert.equal(readData(dir).length, 3));
  assert.equal(readData(dir).find((stored) => stored.title === 'Pay parking').details.all_day, '2030-01-25');
});

test('on a phone the floating New entry never stands over a control, wherever the view is scrolled', async (t) => {
  const entries = Array.from({ length: 14 }, (_, i) =>
    i % 3 === 2
      ? entry({ id: uuid(40 + i), template_type: 'habit', title: `Habit ${i}`, frequency: 'daily', details: { checkins: ['2030-01-15'] } })
      : task(40 + i, `Task ${i}`, `2030-01-${String(16 + (i % 10)).padStart(2, '0')}T08:00:00Z`),
  );
  const { page } = await openApp(t, { entries, viewport: PHONE, phone: true });
  // The controls of the view that the button stands over, in sight: at a point of the button's
  // box, what lies right beneath the button is (part of) a control.
  const covered = () =>
    page.evaluate(() => {
      const fab = document.getElementById('new-entry');
      const box = fab.getBoundingClientRect();
      const found = new Set();
      for (let x = box.left + 2; x < box.right; x += 8) {
        for (let y = box.top + 2; y < box.bottom; y += 8) {
          const [top, beneath] = document.elementsFromPoint(x, y);
          const control = top === fab && beneath?.closest('#view button, #view input, #view a, #view label');
          if (control) found.add(control.getAttribute('aria-label') ?? control.textContent);
        }
      }
      return [...found];
    });
  for (const view of ['List', 'Agenda', 'Month', 'Habits']) {
    await page.getByRole('link', { name: view }).click();
    const height = await page.evaluate(() => document.documentElement.scrollHeight - innerHeight);
    assert.ok(height > 200, `${view} scrolls`);
    for (let y = 0; y <= height; y += 60) {
      await page.evaluate((top) => scrollTo(0, top), y);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      assert.deepEqual(await covered(), [], `${view} scrolled to ${y}`);
    }
  }
  await page.getByRole('link', { name: 'List' }).click();
  await page.screenshot({ path: screenshotPath('phone-list-dock') });
});
