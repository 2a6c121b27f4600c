// End-to-end tests of what keeps a person's data whole: changes made field by field onto the
// server's copy (two tabs, odd shapes, conflicts), undo, export, messages in sight, and the page
// opening read-only while the server is down.
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { BASE_URL, entry, readData, screenshotPath, uuid } from './harness.mjs';
import { PHONE, dataTitles, item, loaded, openApp, save, titles, until, useBrowser } from './pages.mjs';

useBrowser();

const TASK = entry({ id: uuid(1), title: 'Buy milk', tags: ['home'], details: { done: false, done_at: null } });
const HABIT = entry({
  id: uuid(2),
  template_type: 'habit',
  title: 'Stretch',
  frequency: 'daily',
  details: { checkins: ['2030-01-14'] },
  created_at: '2020-01-02T08:00:00Z',
});
const EVENT = entry({
  id: uuid(3),
  template_type: 'event',
  title: 'Dentist',
  event_date: '2030-01-16T14:00:00Z',
  details: { place: 'Main Street 4' },
  created_at: '2020-01-03T08:00:00Z',
});

const stored = (dir, id) => readData(dir).find((e) => e.id === id);
const dataText = (dir) => readFileSync(join(dir, 'data.json'), 'utf8');

// Has the server write its data file once (a delete of nothing saves), so that later texts of the
// file compare with the server's own writing.
async function serverWrites(dir) {
  const before = statSync(join(dir, 'data.json')).mtimeMs;
  await fetch(`${BASE_URL}api/entries/${uuid(999)}`, { method: 'DELETE' });
  await until(() => assert.notEqual(statSync(join(dir, 'data.json')).mtimeMs, before));
  return dataText(dir);
}

async function edit(page, title) {
  await page.getByRole('button', { name: `Edit: ${title}` }).click();
  return page.getByRole('dialog', { name: /^Edit/ });
}

describe('changes from two tabs', () => {
  test('a stale tab sends only what it changed, onto the newer copy', async (t) => {
    const { page: a, dir, openTab } = await openApp(t, { entries: [TASK, HABIT] });
    const b = await openTab();
    const refused = [];
    b.on('response', (response) => {
      if (response.status() === 412) refused.push(response.request().method());
    });

    // A renames the task; B, which still shows the old title, ticks it done.
    let dialog = await edit(a, 'Buy milk');
    await dialog.getByLabel('Title').fill('Buy oat milk');
    await save(dialog);
    assert.equal(stored(dir, uuid(1)).title, 'Buy oat milk');
    await b.getByRole("checkbox", { name: "Done: Buy milk" }).click();
    await until(() => assert.equal(stored(dir, uuid(1)).details.done, true));
    assert.equal(stored(dir, uuid(1)).title, 'Buy oat milk');
    await until(async () => assert.ok((await titles(b)).includes('Buy oat milk')));

    // A checks the habit in; B, which does not show the check-in, edits the habit's title.
    await a.getByRole('button', { name: 'Check in today: Stretch' }).click();
    await until(() => assert.deepEqual(stored(dir, uuid(2)).details.checkins, ['2030-01-14', '2030-01-16']));
    dialog = await edit(b, 'Stretch');
    await dialog.getByLabel('Title').fill('Stretch in the morning');
    await save(dialog);
    await until(() => assert.equal(stored(dir, uuid(2)).title, 'Stretch in the morning'));
    assert.deepEqual(stored(dir, uuid(2)).details.checkins, ['2030-01-14', '2030-01-16']);
    // Both went through B's refused stale write, a read and a retry.
    assert.deepEqual(refused, ['PUT', 'PUT']);
    await until(async () => assert.equal(await b.getByRole('button', { name: 'Check in today: Stretch in the morning' }).getAttribute('aria-pressed'), 'true'));
  });

  test('a stale tab deleting an entry already deleted elsewhere finds it gone, and says nothing of it', async (t) => {
    const { page: a, dir, openTab } = await openApp(t, { entries: [TASK, HABIT] });
    const b = await openTab();
    const refused = [];
    b.on('response', (response) => {
      if (response.status() === 412) refused.push(response.request().method());
    });
    for (const page of [a, b]) {
      await page.getByRole('button', { name: 'Delete: Stretch' }).click();
      await page.getByRole('dialog', { name: 'Delete this entry?' }).getByRole('button', { name: 'Delete' }).click();
      await page.locator('#messages').getByRole('button', { name: 'Dismiss' }).click();
    }
    // B's delete onto its stale copy is refused (nothing to compare), B reads the list again and
    // finds the entry gone: done, with no message.
    await until(() => assert.deepEqual(refused, ['DELETE']));
    await until(async () => assert.deepEqual(await titles(b), ['Buy milk']));
    assert.doesNotMatch((await b.locator('#messages').textContent()) ?? '', /not deleted/);
    assert.deepEqual(dataTitles(dir), ['Buy milk']);
  });

  test('a field changed elsewhere while the form was open is shown with both values, not overwritten', async (t) => {
    const { page, dir } = await openApp(t, { entries: [TASK] });
    const dialog = await edit(page, 'Buy milk');
    // Another client renames the task meanwhile.
    const [current] = await (await fetch(`${BASE_URL}api/entries`)).json();
    await fetch(`${BASE_URL}api/entries/${uuid(1)}`, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ ...current, title: 'Buy bread' }),
    });
    await dialog.getByLabel('Title').fill('Buy two bottles of milk');
    await dialog.getByLabel('Description').fill('From the farm shop');
    await dialog.getByRole('button', { name: 'Save' }).click();

    const conflict = dialog.getByRole('group', { name: 'Title' });
    await conflict.waitFor();
    assert.match(await conflict.textContent(), /Keep the one saved elsewhere: “Buy bread” Use mine: “Buy two bottles of milk”/);
    assert.match(await dialog.getByRole('alert').textContent(), /changed this entry elsewhere/);
    assert.equal(stored(dir, uuid(1)).title, 'Buy bread');
    assert.equal(stored(dir, uuid(1)).description, '');
    await page.screenshot({ path: screenshotPath('form-conflict') });

    await conflict.getByRole('radio', { name: /Use mine/ }).check();
    await save(dialog);
    assert.equal(stored(dir, uuid(1)).title, 'Buy two bottles of milk');
    assert.equal(stored(dir, uuid(1)).description, 'From the farm shop');
    await until(async () => assert.deepEqual(await titles(page), ['Buy two bottles of milk']));
  });
});

describe('shapes the form does not know', () => {
  // Each entry holds something the form cannot show as an input would write it back.
  const odd = [
    entry({ id: uuid(10), template_type: 'note', title: 'String details', details: 'a text, not an object' }),
    entry({ id: uuid(11), title: 'Array details', details: [1, 2, 3] }),
    entry({ id: uuid(12), template_type: 'habit', title: 'Number details', details: 42 }),
    entry({ id: uuid(13), template_type: 'habit', title: 'Text check-ins', details: { checkins: '2030-01-14' } }),
    entry({ id: uuid(14), title: 'Line one\nLine two', details: { done: false, done_at: null } }),
    entry({ id: uuid(15), template_type: 'note', title: 'Comma tag', tags: ['a,b', 'home'], details: { body: 'Text' } }),
    entry({ id: uuid(16), template_type: 'event', title: 'Exact numbers', details: { place: 'Hall', ratio: '@1.0@', big: '@12345678901234567890@' } }),
  ];
  // Numbers that JavaScript would write otherwise, written into the file as they stand.
  const text = JSON.stringify(odd, null, 2).replace(/"@([^@"]+)@"/g, '$1');
  const changedLines = (before, after) => {
    const [a, b] = [before.split('\n'), after.split('\n')];
    assert.equal(a.length, b.length);
    return b.filter((line, i) => line !== a[i]);
  };

  test('an unchanged save leaves data.json as it was, and an edit of another field keeps them', async (t) => {
    const { page, dir } = await openApp(t, { dataText: text });
    const original = await serverWrites(dir);
    for (const { id, title } of odd) {
      const row = page.locator(`#view li[data-id="${id}"]`);
      await row.getByRole('button', { name: /^Edit/ }).click();
      const dialog = page.getByRole('dialog', { name: /^Edit/ });
      assert.equal(await dialog.getByRole('textbox', { name: 'Title' }).inputValue(), title, title);
      await save(dialog);
      await new Promise((done) => setTimeout(done, 150));
      assert.equal(dataText(dir), original, `an unchanged save of “${title}”`);
    }
    // What the form cannot edit is shown as it is.
    await page.locator(`#view li[data-id="${uuid(11)}"]`).getByRole('button', { name: /^Edit/ }).click();
    assert.equal(await page.getByLabel('Details, kept as they are').inputValue(), '[\n  1,\n  2,\n  3\n]');
    await page.keyboard.press('Escape');

    let before = original;
    for (const { id, title } of odd) {
      await page.locator(`#view li[data-id="${id}"]`).getByRole('button', { name: /^Edit/ }).click();
      const dialog = page.getByRole('dialog', { name: /^Edit/ });
      await dialog.getByLabel('Description').fill(`Edited ${id}`);
      await save(dialog);
      await until(() => assert.notEqual(dataText(dir), before));
      const lines = changedLines(before, dataText(dir));
      assert.equal(lines.length, 2, `${title}: ${lines.join(' | ')}`);
      assert.match(lines[0], /"description": "Edited /);
      assert.match(lines[1], /"updated_at": "/);
      before = dataText(dir);
    }
    assert.match(before, /"big": 12345678901234567890,\n\s*"place": "Hall",\n\s*"ratio": 1\.0\n/);
  });
});

describe('undo', () => {
  test('an undone delete leaves the entry as it was; a delete on offer goes out as the page closes', async (t) => {
    const { page, dir, openTab } = await openApp(t, { entries: [TASK, HABIT, EVENT] });
    const original = await serverWrites(dir);
    await page.getByRole('button', { name: 'Delete: Stretch' }).click();
    await page.getByRole('dialog', { name: 'Delete this entry?' }).getByRole('button', { name: 'Delete' }).click();
    await until(async () => assert.deepEqual(await titles(page), ['Dentist', 'Buy milk']));
    await page.getByRole('button', { name: 'Undo the delete of “Stretch”' }).click();
    assert.deepEqual(await titles(page), ['Dentist', 'Stretch', 'Buy milk']);
    await new Promise((done) => setTimeout(done, 300));
    assert.equal(dataText(dir), original, 'the data file is untouched');

    await page.getByRole('button', { name: 'Delete: Dentist' }).click();
    await page.getByRole('dialog', { name: 'Delete this entry?' }).getByRole('button', { name: 'Delete' }).click();
    await until(async () => assert.deepEqual(await titles(page), ['Stretch', 'Buy milk']));
    assert.deepEqual(dataTitles(dir), ['Buy milk', 'Dentist', 'Stretch']);
    await page.close();
    await until(() => assert.deepEqual(dataTitles(dir), ['Buy milk', 'Stretch']));
    const other = await openTab();
    assert.deepEqual(await titles(other), ['Stretch', 'Buy milk']);
  });

  test('done and a check-in can be taken back', async (t) => {
    const { page, dir } = await openApp(t, { entries: [TASK, HABIT] });
    await page.getByRole("checkbox", { name: "Done: Buy milk" }).click();
    await until(() => assert.equal(stored(dir, uuid(1)).details.done, true));
    await page.getByRole('button', { name: 'Undo: “Buy milk” marked done.' }).click();
    await until(() => assert.deepEqual(stored(dir, uuid(1)).details, { done: false, done_at: null }));
    assert.equal(await page.getByRole('checkbox', { name: 'Done: Buy milk' }).isChecked(), false);

    await page.getByRole('button', { name: 'Check in today: Stretch' }).click();
    await until(() => assert.deepEqual(stored(dir, uuid(2)).details.checkins, ['2030-01-14', '2030-01-16']));
    await page.getByRole('button', { name: /^Undo: “Stretch” checked in/ }).click();
    await until(() => assert.deepEqual(stored(dir, uuid(2)).details.checkins, ['2030-01-14']));
  });
});

describe('export', () => {
  test('downloads the list exactly as the server sends it', async (t) => {
    const { page } = await openApp(t, { entries: [TASK, HABIT, EVENT] });
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export' }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), 'orvanta-entries-2030-01-16.json');
    const listed = await (await fetch(`${BASE_URL}api/entries`)).text();
    assert.equal(readFileSync(await file.path(), 'utf8'), listed);
  });
});

describe('messages', () => {
  test('a failed one-click change is reported in sight on a phone scrolled down, and goes once it works', async (t) => {
    const tasks = Array.from({ length: 60 }, (_, i) =>
      entry({ id: uuid(100 + i), title: `Task ${i}`, details: { done: false, done_at: null }, created_at: `2020-01-01T08:${String(i).padStart(2, '0')}:00Z` }),
    );
    const { page, dir, server } = await openApp(t, { entries: tasks, viewport: PHONE, phone: true });
    await page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
    await until(async () => assert.ok((await titles(page)).includes('Task 0')));
    // Far down the page, with the row in the middle of the screen (a row near the end cannot be:
    // where the list's end lands depends on when the windowed rows were measured, and a row in the
    // strip kept clear for the floating New entry gets its message above that strip).
    await page.locator(`#view li[data-id="${uuid(110)}"]`).evaluate((row) => row.scrollIntoView({ block: 'center' }));
    await server.stop();
    const box = page.getByRole('checkbox', { name: 'Done: Task 10', exact: true });
    await box.click();
    const alert = page.getByRole('alert').filter({ hasText: 'was not changed' });
    await until(async () => assert.match(await alert.textContent(), /“Task 10” was not changed\. The server could not be reached/));
    const shown = await alert.boundingBox();
    assert.ok(shown.y >= 0 && shown.y + shown.height <= PHONE.height, `the alert at ${shown.y}..${shown.y + shown.height}`);
    // Next to the row: just below it, or just above it.
    const row = await page.locator(`#view li[data-id="${uuid(110)}"]`).boundingBox();
    const gap = Math.min(Math.abs(shown.y - (row.y + row.height)), Math.abs(row.y - (shown.y + shown.height)));
    assert.ok(gap < 20, `the alert at ${shown.y}..${shown.y + shown.height}, the row at ${row.y}..${row.y + row.height}`);
    assert.equal(await box.isChecked(), false, 'the box shows what the server holds');
    await page.screenshot({ path: screenshotPath('phone-change-failed') });

    await server.start();
    await box.click();
    await until(() => assert.equal(stored(dir, uuid(110)).details.done, true));
    await until(async () => assert.equal(await alert.count(), 0));
  });
});

describe('the server down', () => {
  test('a reload shows the last list read-only, with every change control off until the server answers', async (t) => {
    const { page, server } = await openApp(t, { entries: [TASK, HABIT, EVENT] });
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await server.stop();
    await page.reload();
    await loaded(page);
    assert.deepEqual(await titles(page), ['Dentist', 'Stretch', 'Buy milk']);
    const message = page.locator('#messages');
    assert.match(await message.textContent(), /The server cannot be reached\. This is the list as loaded \w+ \d+, \d{4}, \d+:\d+\s?[AP]M; changes are off/);
    const changes = page.locator('#view [data-action=done], #view [data-action=checkin], #view [data-action=edit], #view [data-action=delete], #new-entry');
    assert.equal(await changes.count(), 9);
    assert.deepEqual(await changes.evaluateAll((controls) => controls.filter((control) => !control.disabled).length), 0);
    await page.screenshot({ path: screenshotPath('list-offline') });
    // What only changes what is shown (a habit's weeks) stays on.
    for (const view of ['Agenda', 'Habits']) {
      await page.getByRole('link', { name: view }).click();
      assert.equal(await page.locator('#view button:not([disabled], [data-action=habit-page]), #view input:not([disabled])').count(), 0, view);
    }
    await page.getByRole('link', { name: 'List' }).click();

    await server.start();
    await page.getByRole('button', { name: 'Try again' }).click();
    await until(async () => assert.equal(await message.isVisible(), false));
    assert.deepEqual(await changes.evaluateAll((controls) => controls.filter((control) => control.disabled).length), 0);
  });
});
