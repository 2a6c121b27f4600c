// What orvanta-sync leaves in a store, as the page shows it: its marker entries not at all, its
// conflict notes in the list with a button that opens the entry they name; Export unchanged.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { BASE_URL, entry, uuid } from './harness.mjs';
import { titles, until, useBrowser, openApp } from './pages.mjs';

useBrowser();

const TASK = entry({ id: uuid(1), title: 'Oat milk', details: { done: false, done_at: null } });
const MARKER = entry({
  id: uuid(2),
  template_type: 'orvanta-sync',
  title: 'orvanta-sync marker',
  details: { pair: uuid(9), runs: 4 },
  created_at: '2020-01-02T08:00:00Z',
});
const NOTE = entry({
  id: uuid(3),
  template_type: 'note',
  title: 'Sync conflict: Oat milk',
  description: 'Both devices changed title of this entry since they last synced.',
  details: { entry: uuid(1), fields: { title: { kept: 'Oat milk', other: 'Soy milk' } } },
  created_at: '2020-01-03T08:00:00Z',
});

describe('what orvanta-sync writes', () => {
  test('markers are hidden, a conflict note opens its entry, Export still equals the list', async (t) => {
    const { page } = await openApp(t, { entries: [TASK, MARKER, NOTE] });
    assert.deepEqual(await titles(page), ['Sync conflict: Oat milk', 'Oat milk']);
    const templates = await page.locator('#filter-type option').allTextContents();
    assert.ok(!templates.some((text) => text.includes('orvanta-sync')), templates.join());

    await page.getByRole('button', { name: 'Open the entry it names' }).click();
    const dialog = page.getByRole('dialog', { name: /^Edit/ });
    await until(async () => assert.equal(await dialog.getByLabel('Title').inputValue(), 'Oat milk'));
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export' }).click();
    const listed = await (await fetch(`${BASE_URL}api/entries`)).text();
    assert.ok(listed.includes('orvanta-sync marker'));
    assert.equal(readFileSync(await (await download).path(), 'utf8'), listed);
  });
});
