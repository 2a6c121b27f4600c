// End-to-end tests of reaching everything: every keyboard shortcut and the list as one Tab stop
// with the arrow keys moving between entries, the first screen of a phone (one-row header, the
// Filter button, the floating New entry, the form as a full-screen sheet, touch targets), and
// contrast of control borders, habit cells and placeholders in both schemes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { entry, readData, uuid } from './harness.mjs';
import { PHONE, item, openApp, stored, titles, until, useBrowser } from './pages.mjs';

useBrowser();

const at = (minutes) => new Date(Date.UTC(2020, 0, 1, 8, minutes)).toISOString();
const KEYS = [
  entry({ id: uuid(1), title: 'Beta task', details: { done: false, done_at: null }, created_at: at(1) }),
  entry({ id: uuid(2), template_type: 'event', title: 'Meet', event_date: '2030-01-17T10:00:00Z', details: { place: '' }, created_at: at(2) }),
  entry({ id: uuid(3), template_type: 'habit', title: 'Walk', frequency: 'daily', details: { checkins: [] }, created_at: at(3) }),
  entry({ id: uuid(4), title: 'Alpha task', tags: ['home'], details: { done: false, done_at: null }, created_at: at(4) }),
];

// The entry row holding the focus (its title), or what else holds it.
const focusedRow = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const row = active?.closest('#view li[data-id]');
    if (!row) return `not in the list: ${active?.tagName}`;
    return `${row.querySelector('.entry-title').firstChild.textContent}${active === row ? '' : ` / ${active.getAttribute('aria-label') ?? active.textContent}`}`;
  });

describe('keyboard', () => {
  test('the list is one Tab stop, and the arrow keys, j and k move between entries and through their controls', async (t) => {
    const { page } = await openApp(t, { entries: KEYS });
    await page.getByLabel('Hide done').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'Alpha task');
    await page.keyboard.press('Tab');
    assert.match(await focusedRow(page), /^not in the list/);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedRow(page), 'Alpha task');

    for (const [key, row] of [
      ['j', 'Walk'],
      ['j', 'Meet'],
      ['k', 'Walk'],
      ['ArrowDown', 'Meet'],
      ['ArrowDown', 'Beta task'],
      ['ArrowDown', 'Beta task'], // the last stays
      ['ArrowUp', 'Meet'],
      ['Home', 'Alpha task'],
      ['End', 'Beta task'],
      ['ArrowRight', 'Beta task / Done: Beta task'],
      ['ArrowRight', 'Beta task / Edit: Beta task'],
      ['ArrowRight', 'Beta task / Delete: Beta task'],
      ['ArrowLeft', 'Beta task / Edit: Beta task'],
      ['k', 'Meet'],
    ]) {
      await page.keyboard.press(key);
      assert.equal(await focusedRow(page), row, key);
    }
    // The row last focused is the Tab stop.
    await page.getByLabel('Hide done').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'Meet');
  });

  test('every shortcut: n, q, /, x, e, Delete, ?; none while typing in a field', async (t) => {
    const { page, dir } = await openApp(t, { entries: KEYS });
    const openDialog = () => page.evaluate(() => document.querySelector('dialog[open]')?.getAttribute('aria-labelledby') ?? null);
    await page.locator('#view li[data-id]').first().focus();

    // x: done on a task, check-in on a habit, each with its undo.
    await page.keyboard.press('x');
    await until(() => assert.equal(stored(dir, uuid(4)).details.done, true));
    await page.keyboard.press('x');
    await until(() => assert.equal(stored(dir, uuid(4)).details.done, false));
    await page.keyboard.press('j');
    await page.keyboard.press('x');
    await until(() => assert.deepEqual(stored(dir, uuid(3)).details.checkins, ['2030-01-16']));
    assert.equal(await focusedRow(page), 'Walk');

    // e: the form on the entry focused; Escape gives the focus back to it.
    await page.keyboard.press('j');
    await page.keyboard.press('e');
    assert.equal(await page.getByRole('dialog', { name: 'Edit event' }).getByLabel('Title').inputValue(), 'Meet');
    await page.keyboard.press('Escape');
    assert.equal(await openDialog(), null);
    assert.equal(await focusedRow(page), 'Meet');

    // Delete: asked once, then hidden with an undo.
    await page.keyboard.press('Delete');
    const confirm = page.getByRole('dialog', { name: 'Delete this entry?' });
    assert.match(await confirm.textContent(), /“Meet” \(Event\) will be removed/);
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await until(async () => assert.deepEqual(await titles(page), ['Alpha task', 'Walk', 'Beta task']));
    await page.getByRole('button', { name: 'Undo the delete of “Meet”' }).click();
    assert.deepEqual(await titles(page), ['Alpha task', 'Walk', 'Meet', 'Beta task']);

    // n, ?, and / (whose key is not typed into the search).
    await page.locator('#view li[data-id]').first().focus();
    await page.keyboard.press('n');
    assert.equal(await openDialog(), 'form-title');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'f-title');
    await page.keyboard.type('x?n'); // typed into the title, no shortcut
    assert.equal(await page.getByRole('dialog', { name: 'New entry' }).getByLabel('Title').inputValue(), 'x?n');
    await page.keyboard.press('Escape');
    await page.keyboard.press('?');
    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    assert.deepEqual(await help.locator('dt').allTextContents(), ['n', 'q', '/', 'j k, ↓ ↑', '← →', 'x', '→ →', 'e', 'Delete', '?']);
    await page.keyboard.press('Escape');
    assert.equal(await openDialog(), null);
    // q: the quick-add line, where the keys are text too.
    await page.locator('#view li[data-id]').first().focus();
    await page.keyboard.press('q');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'quick-add-text');
    await page.keyboard.type('ne');
    assert.equal(await page.getByLabel('Quick add').inputValue(), 'ne');
    assert.equal(await openDialog(), null);
    await page.locator('#view li[data-id]').first().focus();
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'filter-q');
    await page.keyboard.type('jkx');
    assert.equal(await page.getByLabel('Search').inputValue(), 'jkx');
    assert.equal(await openDialog(), null);

    assert.equal(stored(dir, uuid(1)).details.done, false);
    assert.equal(readData(dir).length, KEYS.length);
  });

  test('moving through a long windowed list renders the entries it reaches', async (t) => {
    const many = Array.from({ length: 400 }, (_, i) =>
      entry({ id: uuid(100 + i), title: `Task ${i}`, details: { done: false, done_at: null }, created_at: at(i) }),
    );
    const { page } = await openApp(t, { entries: many });
    await page.locator('#view li[data-id]').first().focus();
    await page.keyboard.press('End');
    assert.equal(await focusedRow(page), 'Task 0');
    assert.ok((await page.locator('#view li[data-id]').count()) < 60);
    await page.keyboard.press('k');
    assert.equal(await focusedRow(page), 'Task 1');
    const box = await page.locator('#view li[data-id]:focus').boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 860, `the row at ${box.y}`);
    await page.keyboard.press('Home');
    assert.equal(await focusedRow(page), 'Task 399');
  });
});

// Twenty entries as a person's list holds them.
const TWENTY = Array.from({ length: 20 }, (_, i) => {
  const kinds = [
    { template_type: 'task', title: 'Call the plumber about the leak', tags: ['home'], event_date: '2030-01-16T15:00:00Z', details: { done: false, done_at: null } },
    { template_type: 'habit', title: 'Stretch', frequency: 'daily', details: { checkins: ['2030-01-14', '2030-01-15'] } },
    { template_type: 'event', title: 'Dentist', description: 'Bring the insurance card', event_date: '2030-01-18T08:30:00Z', details: { place: 'Main Street 4' } },
    { template_type: 'note', title: 'Gift ideas', description: 'For the spring birthdays', tags: ['family'], details: { body: 'Books, a kite' } },
    { template_type: 'task', title: 'Renew passport', tags: ['errands', 'travel'], event_date: '2030-01-14T23:00:00Z', details: { done: false, done_at: null, all_day: true } },
  ];
  return entry({ id: uuid(200 + i), ...kinds[i % kinds.length], created_at: at(i) });
});

describe('phone', () => {
  test('the first screen of 360×740 shows at least four titles of twenty, under a one-row header', async (t) => {
    const { page } = await openApp(t, { entries: TWENTY, viewport: PHONE, phone: true });
    const firstScreen = await page.evaluate(() => {
      const visible = [...document.querySelectorAll('#view .entry-title')].filter((title) => {
        const box = title.getBoundingClientRect();
        if (box.top < 0 || box.bottom > innerHeight) return false;
        // Not under the floating button.
        const hit = document.elementFromPoint(box.left + 4, box.top + box.height / 2);
        return title.contains(hit);
      });
      const header = document.querySelector('.bar');
      const tops = [...header.children].filter((child) => child.checkVisibility()).map((child) => Math.round(child.getBoundingClientRect().top));
      return { titles: visible.length, header: header.getBoundingClientRect().height, rows: new Set(tops).size };
    });
    assert.ok(firstScreen.titles >= 4, `${firstScreen.titles} titles on the first screen`);
    assert.ok(firstScreen.header <= 56, `the header is ${firstScreen.header} px high`);

    // The filters fold into a button that counts them.
    const filter = page.getByRole('button', { name: /^Filter( \d+ set)?$/ });
    assert.equal(await page.getByLabel('Template').isVisible(), false);
    await filter.click();
    assert.equal(await filter.getAttribute('aria-expanded'), 'true');
    await page.getByLabel('Template').selectOption('task');
    await page.getByLabel('Hide done').check();
    assert.equal(await filter.textContent(), 'Filter 2 set');
    await filter.click();
    assert.equal(await page.getByLabel('Template').isVisible(), false);

    // New entry floats within the thumb's reach, also scrolled down.
    await page.evaluate(() => scrollTo(0, 400));
    const button = await page.getByRole('button', { name: 'New entry' }).boundingBox();
    assert.ok(button.y > PHONE.height * 0.75 && button.y + button.height <= PHONE.height, `New entry at ${button.y}`);
    assert.ok(button.x + button.width > PHONE.width * 0.6, `New entry at x ${button.x}`);
  });

  test('the form is a full-screen sheet: the title first, Save in sight, nothing moves with the template', async (t) => {
    const { page } = await openApp(t, { entries: TWENTY, viewport: PHONE, phone: true });
    await page.getByRole('button', { name: 'New entry' }).click();
    const dialog = page.getByRole('dialog', { name: 'New entry' });
    assert.deepEqual(await dialog.boundingBox(), { x: 0, y: 0, width: PHONE.width, height: PHONE.height });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'f-title');
    const title = dialog.getByLabel('Title');
    const before = await title.boundingBox();
    for (const template of ['Habit', 'Event', 'Note', 'Task']) {
      await dialog.getByRole('radio', { name: template }).check();
      assert.deepEqual(await title.boundingBox(), before, template);
    }
    await dialog.getByRole('radio', { name: 'Note' }).check();
    await dialog.getByLabel('Body').fill(Array.from({ length: 40 }, (_, i) => `Line ${i}`).join('\n'));
    await dialog.getByLabel('Tags').focus();
    const save = await dialog.getByRole('button', { name: 'Save' }).boundingBox();
    assert.ok(save.y >= 0 && save.y + save.height <= PHONE.height, `Save at ${save.y}`);
  });

  test('touch targets are 44 px or more, and no row puts its buttons on a line of their own', async (t) => {
    const { page } = await openApp(t, { entries: TWENTY, viewport: PHONE, phone: true });
    const measure = () =>
      page.evaluate(() => {
        const small = [];
        const targets = document.querySelectorAll('nav a, #view button, #view select, #view input:not([type=checkbox]), #view .done-box, .toolbar button');
        for (const target of targets) {
          const box = target.getBoundingClientRect();
          if (!target.checkVisibility() || box.bottom < 0 || box.top > innerHeight) continue;
          if (box.width < 43.5 || box.height < 43.5) small.push(`${target.getAttribute('aria-label') ?? target.textContent}: ${box.width}×${box.height}`);
        }
        const wrapped = [];
        for (const row of document.querySelectorAll('#view li[data-id]')) {
          const actions = row.querySelector('.entry-actions');
          if (!actions) continue;
          const [rowBox, box] = [row.getBoundingClientRect(), actions.getBoundingClientRect()];
          if (box.top - rowBox.top > 12 || box.height > 50) wrapped.push(row.querySelector('.entry-title').textContent);
        }
        return { small, wrapped };
      });
    for (const view of ['List', 'Agenda', 'Month', 'Habits']) {
      await page.getByRole('link', { name: view }).click();
      const { small, wrapped } = await measure();
      assert.deepEqual(small, [], `${view}: targets under 44 px`);
      if (view !== 'Habits') assert.deepEqual(wrapped, [], `${view}: buttons on a line of their own`);
    }
  });
});

describe('readable', () => {
  // The contrast of colour pairs as WCAG 2 defines it.
  function contrastProbe() {
    const rgb = (text) => text.match(/[\d.]+/g).map(Number);
    const luminance = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const ratio = (a, b) => {
      const [x, y] = [luminance(rgb(a)), luminance(rgb(b))];
      return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
    };
    const opaque = (color) => {
      const parts = rgb(color);
      return parts.length < 4 || parts[3] === 1;
    };
    // The colour behind an element: the first opaque background of its ancestors.
    const behind = (element) => {
      for (let node = element.parentElement; node; node = node.parentElement) {
        const color = getComputedStyle(node).backgroundColor;
        if (opaque(color)) return color;
      }
      return getComputedStyle(document.body).backgroundColor;
    };
    const poor = [];
    const name = (element) => `${element.tagName.toLowerCase()}.${element.className || element.type} “${(element.getAttribute('aria-label') ?? element.placeholder ?? element.textContent).slice(0, 30)}”`;
    for (const control of document.querySelectorAll('button, input, select, textarea')) {
      if (!control.checkVisibility() || control.closest('[aria-hidden="true"]')) continue;
      const style = getComputedStyle(control);
      if (parseFloat(style.borderTopWidth) > 0 && opaque(style.borderTopColor) && style.borderTopStyle !== 'none') {
        const value = ratio(style.borderTopColor, behind(control));
        if (value < 3) poor.push(`border of ${name(control)}: ${value.toFixed(2)}`);
      }
      if (control.placeholder) {
        const color = getComputedStyle(control, '::placeholder').color;
        const background = opaque(style.backgroundColor) ? style.backgroundColor : behind(control);
        const value = ratio(color, background);
        if (value < 4.5) poor.push(`placeholder of ${name(control)}: ${value.toFixed(2)}`);
      }
    }
    // A habit cell checked in stands out by its fill as well.
    for (const cell of document.querySelectorAll('button.day.checked')) {
      const value = ratio(getComputedStyle(cell).backgroundColor, behind(cell));
      if (value < 3) poor.push(`fill of ${name(cell)}: ${value.toFixed(2)}`);
    }
    return poor;
  }

  for (const colorScheme of ['light', 'dark']) {
    test(`control borders and habit cells 3:1 or more, placeholders 4.5:1 or more (${colorScheme})`, async (t) => {
      const { page } = await openApp(t, { entries: [...KEYS, ...TWENTY.slice(0, 5)], colorScheme });
      for (const view of ['List', 'Agenda', 'Month', 'Habits']) {
        await page.getByRole('link', { name: view }).click();
        assert.deepEqual(await page.evaluate(contrastProbe), [], view);
      }
      assert.ok((await page.locator('button.day.checked').count()) > 0, 'a cell checked in was looked at');
      await page.getByRole('link', { name: 'List' }).click();
      // Boxes look enabled: drawn fully opaque, their border in contrast.
      const box = await page.getByRole('checkbox', { name: 'Done: Alpha task' }).evaluate((input) => [getComputedStyle(input).opacity, input.disabled]);
      assert.deepEqual(box, ['1', false]);
      await page.getByRole('button', { name: 'New entry' }).click();
      assert.deepEqual(await page.evaluate(contrastProbe), [], 'form');
    });
  }

  test('texts a person wrote read in their own direction, and tag buttons say what they do', async (t) => {
    const hebrew = entry({ id: uuid(9), title: 'לקנות חלב', description: 'שני ליטר', tags: ['בית'], details: { done: false, done_at: null } });
    const { page } = await openApp(t, { entries: [...KEYS, hebrew] });
    for (const view of ['List', 'Agenda', 'Month', 'Habits']) {
      await page.getByRole('link', { name: view }).click();
      const without = await page.locator('#view :is(.entry-title, .description, .body, .tags button, .cell-entry, .place)').evaluateAll((nodes) =>
        nodes.filter((node) => node.getAttribute('dir') !== 'auto' && !node.closest('[dir="auto"]')).map((node) => node.outerHTML.slice(0, 60)),
      );
      assert.deepEqual(without, [], view);
    }
    await page.getByRole('link', { name: 'List' }).click();
    assert.equal(await item(page, 'לקנות חלב').locator('.entry-title').evaluate((node) => getComputedStyle(node).direction), 'rtl');
    await item(page, 'Alpha task').getByRole('button', { name: 'Filter by tag home' }).click();
    assert.deepEqual(await titles(page), ['Alpha task']);
  });
});
