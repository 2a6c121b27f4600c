// The calendar file: lines as RFC 5545 wants them (CRLF, folded at 75 octets, text escaped), read
// by Debian's python3-icalendar, and read back into the same entries; a file from elsewhere read
// from its standard properties, with a note by line for what does not fit.
import { NOW } from './zone.mjs';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { calendarFileName, canonical, exportCalendar, idOfUid, importCalendar } from '../../static/calendar.js';
import { foldLine, readCalendar } from '../../static/ical.js';
import { COMPARED } from '../../static/import-plan.js';

let serial = 0;
const id = () => `0a1b2c3d-4e5f-4a6b-8c7d-${String(++serial).padStart(12, '0')}`;
const entry = (template_type, title, event_date, details, more = {}) => ({
  id: id(),
  template_type,
  title,
  description: '',
  tags: [],
  frequency: null,
  status: 'Active',
  event_date,
  details,
  created_at: '2030-01-10T10:00:00.123456Z',
  updated_at: null,
  ...more,
});
const open = { done: false, done_at: null };

// Entries of every shape the page writes, and some it does not.
async function shapes() {
  return [
    entry('task', 'Buy milk, eggs; bread', '2030-01-16T14:00:00Z', { ...open, remind: ['PT0M', 'PT15M'], priority: 1 }, { description: 'Line 1\nLine 2', tags: ['shop', 'home'] }),
    entry('task', 'Done already', null, { done: true, done_at: '2030-01-15T10:00:00.000Z' }),
    entry('task', 'Gym', '2030-01-14T08:00:00Z', { ...open, completions: [], repeat: { every: 1, unit: 'week', days: ['mon', 'wed', 'fri'], anchor: '2030-01-14T08:00:00.000Z' }, remind: ['PT10M'] }),
    entry('task', 'Rent', '2030-01-30T23:00:00Z', { ...open, all_day: '2030-01-31', repeat: { every: 1, unit: 'month', day: 'last', anchor: '2030-01-31' }, remind: ['P1D'] }),
    entry('event', 'Book club', '2030-01-17T17:00:00Z', { place: 'Main Street 4, 2nd floor', end: '2030-01-17T18:30:00.000Z', repeat: { every: 1, unit: 'month', nth: 3, weekday: 'thu', anchor: '2030-01-17T17:00:00.000Z' }, remind: ['PT1H'] }),
    entry('event', 'Ski trip', '2030-01-19T23:00:00Z', { place: '', all_day: '2030-01-20', end: '2030-01-22', remind: ['PT0M'] }),
    entry('event', 'Memorial day', '2030-05-27T07:00:00Z', { place: '', repeat: { every: 1, unit: 'year', nth: -1, weekday: 'mon', anchor: '2030-05-27T07:00:00.000Z' } }),
    entry('task', 'Odd\rone\twith a tab', '2030-01-16T14:00:00.123456Z', 'kept as it is', { frequency: 'weekly' }),
    entry('task', 'From another client', '2030-01-18T12:00:00Z', { room: 'kitchen', count: JSON.rawJSON('2.0') }),
    { ...entry('event', 'Imported once', '2030-02-01T10:00:00Z', { place: '', ical_uid: 'abc@example.com' }), id: await idOfUid('abc@example.com') },
    entry('task', 'Water the plants', '2030-01-16T07:00:00Z', { ...open, repeat: { every: 3, unit: 'day', after: 'done', anchor: '2030-01-16T07:00:00.000Z' }, remind: ['PT0M', '-PT5M', 'PT90M', 'soon'] }),
    entry('event', 'Tags, quoted', '2030-01-20T10:00:00Z', { place: 'a\\b' }, { tags: ['a, b', 'c;d', ''] }),
    entry('task', '会議 🗓 '.repeat(20), '2030-01-21T09:00:00Z', { ...open, checklist: [{ text: 'x', done: false }] }),
  ];
}
const leftOut = () => [
  entry('habit', 'Run', null, { checkins: ['2030-01-14'] }, { frequency: 'daily' }),
  entry('note', 'Ideas', null, { body: 'Prune in March.' }),
  entry('event', 'Some day', null, { place: '' }),
  entry('orvanta-sync', 'marker', null, { pair: 'x', runs: 1 }),
];

const compared = (item) => ({ id: item.id, ...Object.fromEntries(COMPARED.map((field) => [field, field === 'event_date' && item[field] ? new Date(item[field]).getTime() : (item[field] ?? null)])) });

test('the file is iCalendar as RFC 5545 writes it: CRLF, 75 octets a line at most, no character cut', async () => {
  const { text, written, left } = exportCalendar([...(await shapes()), ...leftOut()], NOW);
  assert.equal(calendarFileName(NOW), 'orvanta-2030-01-16.ics');
  assert.equal(written, 13);
  assert.deepEqual(left, { habit: 1, note: 1, other: 1, undated: 1 });
  assert.ok(text.endsWith('END:VCALENDAR\r\n'));
  const lines = text.split('\r\n').slice(0, -1);
  assert.ok(!lines.some((line) => line.includes('\n') || line.includes('\r')), 'every line ends with CRLF');
  const encoder = new TextEncoder();
  assert.ok(lines.every((line) => encoder.encode(line).length <= 75));
  assert.ok(lines.some((line) => line.startsWith(' ')), 'long lines are folded');
  assert.ok(lines.every((line) => !line.includes('\uFFFD')));
  // The escapes of TEXT, and a line folded between whole characters.
  assert.ok(lines.includes('SUMMARY:Buy milk\\, eggs\\; bread'));
  assert.ok(lines.includes('DESCRIPTION:Line 1\\nLine 2'));
  assert.ok(lines.includes('CATEGORIES:a\\, b,c\\;d,'));
  assert.ok(lines.includes('LOCATION:a\\\\b'));
  const long = `SUMMARY:${'ä'.repeat(80)}`;
  assert.deepEqual(foldLine(long).split('\r\n').map((line) => encoder.encode(line).length), [74, 75, 21]);
  assert.equal(readCalendar(`BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\n${foldLine(long)}\r\nEND:VTODO\r\nEND:VCALENDAR\r\n`).components[0].properties[0].value, 'ä'.repeat(80));
});

test('python3-icalendar reads the file: texts, dates and whole days, repeats, alarms', async (t) => {
  const python = spawnSync('/usr/bin/python3', ['-c', 'import icalendar'], { encoding: 'utf8' });
  if (python.status !== 0) return t.skip(`python3-icalendar is not installed: ${python.stderr}`);
  const all = await shapes();
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-ical-'));
  writeFileSync(join(dir, 'orvanta.ics'), exportCalendar(all, NOW).text);
  const run = spawnSync('/usr/bin/python3', [new URL('./ical_check.py', import.meta.url).pathname, join(dir, 'orvanta.ics')], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const { version, components } = JSON.parse(run.stdout);
  assert.equal(version, '2.0');
  assert.deepEqual(
    components.map((c) => [c.kind, c.uid]),
    all.map((e) => [e.template_type === 'task' ? 'VTODO' : 'VEVENT', e.details.ical_uid ?? e.id]),
  );
  const [milk, done, gym, rent, club, ski, memorial] = components;
  assert.equal(milk.summary, 'Buy milk, eggs; bread');
  assert.equal(milk.description, 'Line 1\nLine 2');
  assert.deepEqual([milk.due, milk.status, milk.priority, milk.triggers], [{ date: '2030-01-16T14:00:00+00:00', whole_day: false }, 'NEEDS-ACTION', 1, [0, -900]]);
  assert.equal(done.status, 'COMPLETED');
  assert.deepEqual(gym.rrule, { FREQ: ['WEEKLY'], BYDAY: ['MO', 'WE', 'FR'] });
  assert.deepEqual([rent.due, rent.rrule, rent.triggers], [{ date: '2030-01-31', whole_day: true }, { FREQ: ['MONTHLY'], BYMONTHDAY: ['-1'] }, [-15 * 3600]]);
  assert.deepEqual([club.location, club.end, club.rrule, club.triggers], ['Main Street 4, 2nd floor', { date: '2030-01-17T18:30:00+00:00', whole_day: false }, { FREQ: ['MONTHLY'], BYDAY: ['3TH'] }, [-3600]]);
  assert.deepEqual([ski.start, ski.end, ski.triggers], [{ date: '2030-01-20', whole_day: true }, { date: '2030-01-23', whole_day: true }, [9 * 3600]]);
  assert.deepEqual(memorial.rrule, { FREQ: ['YEARLY'], BYMONTH: ['5'], BYDAY: ['-1MO'] });
});

test('importing the file gives every task and event back as it was', async () => {
  const all = await shapes();
  const { items, left } = await importCalendar(exportCalendar(all, NOW).text);
  assert.deepEqual(left, []);
  assert.deepEqual(items.map((item) => item.notes).flat(), []);
  assert.deepEqual(
    items.map((item) => canonical(compared(item.entry))),
    all.map((e) => canonical(compared(e))),
  );
  // Read twelve hours away, a whole day is still its day, at that zone's midnight.
  const text = exportCalendar(all, NOW).text;
  process.env.TZ = 'Pacific/Auckland';
  try {
    const ski = (await importCalendar(text)).items[5].entry;
    assert.deepEqual([ski.details.all_day, ski.details.end, ski.event_date], ['2030-01-20', '2030-01-22', '2030-01-19T11:00:00.000Z']);
  } finally {
    process.env.TZ = 'Europe/Berlin';
  }
});

const foreign = (body) =>
  ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Elsewhere//EN', 'BEGIN:VTIMEZONE', 'TZID:America/New_York', 'END:VTIMEZONE', ...body, 'END:VCALENDAR', ''].join('\r\n');

test('a file from elsewhere: zones, repeats, alarms and ends read from its standard properties', async () => {
  const text = foreign([
    'BEGIN:VEVENT', 'UID:meeting-1@elsewhere', 'DTSTAMP:20300101T000000Z', 'DTSTART;TZID=America/New_York:20300116T090000', 'DURATION:PT1H30M',
    'SUMMARY:Stand-up', 'RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=10', 'BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER;RELATED=END:-PT10M', 'END:VALARM', 'END:VEVENT',
    'BEGIN:VTODO', 'UID:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D', 'DUE:20300120T120000', 'SUMMARY:Floating time', 'PRIORITY:7', 'STATUS:COMPLETED', 'COMPLETED:20300119T080000Z',
    'BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER;VALUE=DATE-TIME:20300120T100000Z', 'END:VALARM', 'END:VTODO',
    'BEGIN:VEVENT', 'UID:odd', 'DTSTART;TZID=W. Europe Standard Time:20300116T090000', 'SUMMARY:Windows zone', 'RRULE:FREQ=MONTHLY;BYSETPOS=-1;BYDAY=MO,TU', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:meeting-1@elsewhere', 'RECURRENCE-ID;TZID=America/New_York:20300128T090000', 'DTSTART:20300128T150000Z', 'SUMMARY:Moved once', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:odd', 'DTSTART:20300301T100000Z', 'SUMMARY:Same UID', 'END:VEVENT',
    'BEGIN:VJOURNAL', 'UID:j', 'SUMMARY:Diary', 'DESCRIPTION:Went for a walk\\, then home.', 'END:VJOURNAL',
    'BEGIN:VFREEBUSY', 'UID:f', 'END:VFREEBUSY',
  ]);
  const { items, left } = await importCalendar(text);
  const [meeting, floating, windows, diary] = items.map((item) => item.entry);
  assert.equal(meeting.id, await idOfUid('meeting-1@elsewhere'));
  assert.match(meeting.id, /^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(
    { event_date: meeting.event_date, details: meeting.details },
    {
      event_date: '2030-01-16T14:00:00.000Z',
      details: {
        place: '',
        end: '2030-01-16T15:30:00.000Z',
        repeat: { every: 2, unit: 'week', days: ['tue', 'thu'], anchor: '2030-01-16T14:00:00.000Z' },
        remind: ['-PT1H20M'],
        ical_uid: 'meeting-1@elsewhere',
      },
    },
  );
  assert.equal(floating.id, '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d');
  assert.deepEqual(
    { event_date: floating.event_date, details: floating.details },
    { event_date: '2030-01-20T11:00:00.000Z', details: { done: true, done_at: '2030-01-19T08:00:00.000Z', priority: 3, remind: ['PT1H'] } },
  );
  assert.equal(windows.event_date, '2030-01-16T08:00:00.000Z');
  assert.equal(windows.details.repeat, undefined);
  assert.deepEqual(diary.details, { body: 'Went for a walk, then home.', ical_uid: 'j' });
  assert.deepEqual(
    items.flatMap((item) => item.notes),
    [
      { where: 'line 13', message: 'its repeat ends (COUNT=10), which is not kept: it repeats without end' },
      { where: 'line 33', message: 'the time zone “W. Europe Standard Time” is not known here: DTSTART read as local time' },
      { where: 'line 35', message: 'its repeat (RRULE:FREQ=MONTHLY;BYSETPOS=-1;BYDAY=MO,TU) uses BYSETPOS, which is not offered here: it is read without one' },
    ],
  );
  assert.deepEqual(left, [
    { where: 'line 37', message: 'a changed occurrence of a repeating entry (RECURRENCE-ID) is not kept: left out' },
    { where: 'line 43', message: 'a second component with the UID of line 31: left out' },
    { where: 'line 53', message: 'a VFREEBUSY is no entry: left out' },
  ]);
});

test('text that is no calendar, or whose components do not nest, is refused with its line', async () => {
  const cases = [
    ['[{"title":"x"}]', 'Line 1: This is no iCalendar file: it does not begin with BEGIN:VCALENDAR.'],
    [foreign(['BEGIN:VEVENT', 'SUMMARY:x', 'END:VTODO']), 'Line 9: END:VTODO where END:VEVENT (begun on line 7) belongs'],
    [foreign(['BEGIN:VEVENT', 'SUMMARY;LANGUAGE=en']), 'Line 8: SUMMARY has no ":" before its value'],
    ['BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nEND:VTODO\r\n', 'Line 1: BEGIN:VCALENDAR is never ended'],
  ];
  for (const [text, message] of cases) await assert.rejects(importCalendar(text), { message });
  // A fault inside one entry leaves that entry out, by its line, and reads the rest.
  const { items, left } = await importCalendar(foreign(['BEGIN:VTODO', 'UID:a', 'DUE:2030-01-16', 'END:VTODO', 'BEGIN:VTODO', 'UID:b', 'SUMMARY:fine', 'END:VTODO']));
  assert.deepEqual(items.map((item) => item.entry.title), ['fine']);
  assert.deepEqual(left, [{ where: 'line 9', message: 'DUE “2030-01-16” is no date or date and time: left out' }]);
});
