// Export and Import: a list exported and imported into an empty server is the same list, a second
// import of the same file adds nothing, a calendar file of 50 entries of every shape comes back
// through Export calendar and Import, and the preview says what will happen before it does.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { entry, readData, screenshotPath, uuid } from './harness.mjs';
import { openApp, until, useBrowser } from './pages.mjs';

useBrowser();

// What must come back of an entry: everything but the server's own status and times.
const kept = ({ created_at, updated_at, status, ...rest }) => rest;
const byId = (list) => [...list].sort((a, b) => a.id.localeCompare(b.id)).map(kept);

const SHAPES = [
  entry({ id: uuid(1), title: 'Pay rent, on time', tags: ['home', 'a, b'], event_date: '2030-01-31T23:00:00Z', details: { done: false, done_at: null, all_day: '2030-02-01', repeat: { every: 1, unit: 'month', anchor: '2030-02-01' }, completions: [], remind: ['P1D'] } }),
  entry({ id: uuid(2), title: 'Done long ago', event_date: null, details: { done: true, done_at: '2029-12-01T10:00:00.123Z' } }),
  entry({ id: uuid(3), template_type: 'habit', title: 'Stretch', frequency: 'daily', details: { checkins: ['2030-01-14', '2030-01-15'], target: 2 } }),
  entry({ id: uuid(4), template_type: 'event', title: 'Ski trip', description: 'Line 1\nLine 2', event_date: '2030-01-19T23:00:00Z', details: { place: 'Alps', all_day: '2030-01-20', end: '2030-01-22' } }),
  entry({ id: uuid(5), template_type: 'note', title: 'Ideas', details: { body: 'Prune in March.' } }),
  entry({ id: uuid(6), title: 'From another program', details: 'kept as it is', frequency: 'weekly' }),
  entry({ id: uuid(7), title: 'Exact numbers', details: { done: false, done_at: null, weight: 2.5, count: 3 } }),
];
// The last one's weight as another program may write it: 2.0, which JavaScript would write as 2.
const SHAPES_TEXT = JSON.stringify(SHAPES, null, 2).replace('"weight": 2.5', '"weight": 2.0');

async function download(page, name) {
  const file = page.waitForEvent('download');
  await page.getByRole('button', { name, exact: true }).click();
  return (await file).path();
}

// Opens Import, chooses `file` (a path, or { name, mimeType, buffer }), and answers the preview.
async function choose(page, file) {
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  return pick(page.getByRole('dialog', { name: 'Import' }), file);
}

// Another file chosen in the open dialog.
async function pick(dialog, file) {
  await dialog.getByLabel('File').setInputFiles(file);
  await until(async () => assert.doesNotMatch(await dialog.locator('#import-report').textContent(), /^Reading|^Choose/));
  return dialog;
}

async function importAll(dialog) {
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await until(async () => assert.match(await dialog.locator('#import-report').textContent(), /^Imported from/));
  return dialog.locator('#import-report').textContent();
}

describe('import', () => {
  test('an export imported into an empty server is the same list; importing it again adds nothing', async (t) => {
    const first = await openApp(t, { dataText: SHAPES_TEXT });
    const file = await download(first.page, 'Export');
    const exported = readFileSync(file, 'utf8');
    await first.server.stop();

    const { page, dir } = await openApp(t, { entries: [] });
    let dialog = await choose(page, file);
    assert.match(await dialog.locator('#import-report').textContent(), /: 7 new, 0 already here and unchanged\./);
    await page.screenshot({ path: screenshotPath('import-preview') });
    assert.match(await importAll(dialog), /7 of 7 changes made\.$/);
    await until(() => assert.deepEqual(byId(readData(dir)), byId(JSON.parse(exported))));
    // A number as the server wrote it, not as JavaScript would.
    assert.match(exported, /"weight":2\.0\b/);
    assert.match(readFileSync(`${dir}/data.json`, 'utf8'), /"weight": 2\.0\b/);
    const before = readFileSync(`${dir}/data.json`, 'utf8');

    await dialog.getByRole('button', { name: 'Close' }).click();
    dialog = await choose(page, file);
    const report = await dialog.locator('#import-report').textContent();
    assert.match(report, /0 new, 7 already here and unchanged\./);
    assert.match(report, /There is nothing to import/);
    assert.equal(await dialog.getByRole('button', { name: 'Import', exact: true }).isVisible(), false);
    assert.equal(readFileSync(`${dir}/data.json`, 'utf8'), before);
  });

  test('a calendar of 50 entries of every shape comes back through Export calendar and Import', async (t) => {
    const { page, dir, server } = await openApp(t, { entries: [] });
    const ics = calendarOf50();
    let dialog = await choose(page, { name: 'elsewhere.ics', mimeType: 'text/calendar', buffer: Buffer.from(ics) });
    assert.match(await dialog.locator('#import-report').textContent(), /elsewhere\.ics: 50 new, 0 already here and unchanged\.$/);
    await importAll(dialog);
    await until(() => assert.equal(readData(dir).length, 50));
    const read = readData(dir);
    const item = (n) => read.find((e) => e.title.startsWith(`Item ${n},`));
    // Escaped commas and semicolons, a line break, folded lines, tags with a comma.
    assert.equal(item(7).title, `Item 7, part; two ${'ü'.repeat(30)}`);
    assert.equal(item(7).description, 'First line\nSecond, line');
    assert.deepEqual(item(7).tags, ['home', 'work, late']);
    // A whole day; a weekly repeat on chosen days; the second Tuesday; reminders.
    assert.deepEqual([item(0).template_type, item(0).details.all_day, item(0).details.remind], ['task', '2030-02-01', ['P1D']]);
    assert.deepEqual(item(3).details.repeat, { every: 1, unit: 'week', days: ['mon', 'wed'], anchor: '2030-02-04T17:00:00.000Z' });
    assert.deepEqual({ ...item(4).details.repeat, anchor: undefined }, { every: 1, unit: 'month', nth: 2, weekday: 'tue', anchor: undefined });
    assert.deepEqual(item(1).details.remind, ['PT15M']);
    assert.equal(item(1).event_date, '2030-02-02T09:00:00Z'); // 10:00 in Berlin, TZID given

    await dialog.getByRole('button', { name: 'Close' }).click();
    const exported = await download(page, 'Export calendar');
    await server.stop();
    const second = await openApp(t, { entries: [] });
    dialog = await choose(second.page, exported);
    assert.match(await dialog.locator('#import-report').textContent(), /: 50 new, 0 already here and unchanged\.$/);
    await importAll(dialog);
    await until(() => assert.deepEqual(byId(readData(second.dir)), byId(read)));
  });

  test('the preview says what will happen; the choice decides; nothing is deleted; faults are named by line or index', async (t) => {
    const A = entry({ id: uuid(11), title: 'Same', details: { done: false, done_at: null } });
    const B = entry({ id: uuid(12), title: 'Mine', details: { done: false, done_at: null, room: 'hall' } });
    const D = entry({ id: uuid(14), title: 'Only here', details: { done: false, done_at: null } });
    const { page, dir } = await openApp(t, { entries: [A, B, D] });
    const file = JSON.stringify([A, { ...B, title: 'Theirs', details: { done: false, done_at: null, room: 'kitchen' } }, entry({ id: uuid(13), title: 'New one', details: null }), { ...A, id: uuid(15), title: undefined }]);
    const dialog = await choose(page, { name: 'mixed.json', mimeType: 'application/json', buffer: Buffer.from(file) });
    const report = await dialog.locator('#import-report').textContent();
    assert.match(report, /mixed\.json: 1 new, 1 already here and unchanged, 1 differ\./);
    assert.match(report, /Entry \[3\]: it has no title: left out/);
    assert.match(report, /Entry \[1\]: “Theirs” differs in title, details/);
    await dialog.getByLabel('Take theirs (field by field)').check();
    assert.match(await importAll(dialog), /2 of 2 changes made\.$/);
    await until(() => {
      const data = readData(dir);
      assert.deepEqual(data.map((e) => e.title).sort(), ['New one', 'Only here', 'Same', 'Theirs']);
      assert.equal(data.find((e) => e.id === uuid(12)).details.room, 'kitchen');
    });

    await dialog.getByRole('button', { name: 'Close' }).click();
    const broken = await choose(page, { name: 'broken.json', mimeType: 'application/json', buffer: Buffer.from('[\n  {"title": }\n]') });
    assert.equal(await broken.locator('#import-report').textContent(), 'Nothing can be imported from broken.json. This file is not valid JSON: it breaks at line 2, column 13.');
    const notes = await pick(broken, { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Milk, eggs') });
    assert.match(await notes.locator('#import-report').textContent(), /neither orvanta’s Export .* nor an iCalendar file/);
  });
});

// A calendar file as another program writes one: 50 to-dos and events, whole days, times in UTC
// and in a named zone, weekly repeats on chosen days and a monthly second Tuesday, alarms, texts
// with commas, semicolons and line breaks, lines folded at 75 octets.
function calendarOf50() {
  const fold = (line) => {
    const out = [];
    let piece = '';
    for (const char of line) {
      if (Buffer.byteLength(piece + char) > (out.length ? 74 : 75)) {
        out.push(piece);
        piece = '';
      }
      piece += char;
    }
    out.push(piece);
    return out.join('\r\n ');
  };
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Elsewhere//Calendar//EN'];
  for (let n = 0; n < 50; n++) {
    const todo = n % 2 === 0;
    const day = String(1 + (n % 28)).padStart(2, '0');
    lines.push(todo ? 'BEGIN:VTODO' : 'BEGIN:VEVENT', `UID:item-${n}@elsewhere.example`, 'DTSTAMP:20300101T000000Z');
    lines.push(fold(`SUMMARY:Item ${n}\\, part\\; two ${n === 7 ? 'ü'.repeat(30) : ''}`.trimEnd()));
    if (n === 7) lines.push('DESCRIPTION:First line\\nSecond\\, line', 'CATEGORIES:home,work\\, late');
    const date = n % 5 === 0 ? `;VALUE=DATE:202602${day}`.replace('2026', '2030') : n % 5 === 1 ? `;TZID=Europe/Berlin:203002${day}T100000` : `:203002${day}T170000Z`;
    lines.push(`${todo ? 'DUE' : 'DTSTART'}${date}`);
    if (!todo) lines.push(`LOCATION:Room ${n}\\, floor 2`);
    if (n % 3 === 0 && n % 5 !== 0) lines.push('RRULE:FREQ=WEEKLY;BYDAY=MO,WE');
    if (n === 4) lines.push('RRULE:FREQ=MONTHLY;BYDAY=2TU');
    if (n % 2 === 1) lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', 'DESCRIPTION:Reminder', 'TRIGGER:-PT15M', 'END:VALARM');
    if (n % 5 === 0) lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', 'DESCRIPTION:Reminder', `TRIGGER${todo ? ';RELATED=END' : ''}:-PT15H`, 'END:VALARM');
    if (todo && n % 4 === 2) lines.push('STATUS:COMPLETED', 'COMPLETED:20300110T080000Z');
    lines.push(todo ? 'END:VTODO' : 'END:VEVENT');
  }
  lines.push('END:VCALENDAR', '');
  return lines.join('\r\n');
}
