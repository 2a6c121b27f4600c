// Quick add: a table of lines as people type them, in English and in German, and what each
// creates; then the parts read as chips: removing one puts its words back in the title, and a
// template chosen in the preview replaces the guess.
import { inZones } from './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { entryFromQuickAdd, parseQuickAdd } from '../../static/quick-add.js';

const pad = (n) => String(n).padStart(2, '0');
const local = (text) => {
  if (text === null || text === undefined) return null;
  const date = new Date(text);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
};

// [line, what it creates]: the template (task unless named), the title, the tags ([] unless named),
// the start in local time ("YYYY-MM-DD" for a whole day, "YYYY-MM-DD HH:MM", or null), an event's
// end, a repeat (without its anchor), a habit's frequency.
const ENGLISH = [
  ['Dentist fri 3pm #health', { title: 'Dentist', tags: ['health'], at: '2030-01-18 15:00' }],
  ['Call mom tomorrow', { title: 'Call mom', at: '2030-01-17' }],
  ['Pay rent 2030-02-01 #home #money', { title: 'Pay rent', tags: ['home', 'money'], at: '2030-02-01' }],
  ['Review 1/20 at 9:30am', { title: 'Review', at: '2030-01-20 09:30' }],
  ['Plan wed', { title: 'Plan', at: '2030-01-23' }],
  ['Lunch today 12:00', { title: 'Lunch', at: '2030-01-16 12:00' }],
  ['Meet Bob 25:00 on mars 2030-02-30', { title: 'Meet Bob 25:00 on mars 2030-02-30', at: null }],
  ['habit: Stretch #health', { template: 'habit', title: 'Stretch', tags: ['health'], at: null, frequency: 'daily' }],
  ['event: Concert sat 8 pm', { template: 'event', title: 'Concert', at: '2030-01-19 20:00' }],
  ['note: Ideas for fri', { template: 'note', title: 'Ideas for fri', at: null }],
  ['Buy 1/2 kg cheese', { title: 'Buy 1/2 kg cheese', at: null }],
  ['Bake with 3/4 cup sugar', { title: 'Bake with 3/4 cup sugar', at: null }],
  ['Order parts on 3/4', { title: 'Order parts', at: '2030-03-04' }],
  ['Trip 2/14', { title: 'Trip', at: '2030-02-14' }],
  ['Pay bills 1/20/2031', { title: 'Pay bills', at: '2031-01-20' }],
  ['Task list review', { title: 'Task list review', at: null }],
  ['Event planning with Sam tomorrow 10:00', { title: 'Event planning with Sam', at: '2030-01-17 10:00' }],
  ['Note the address of Bob', { title: 'Note the address of Bob', at: null }],
  ['task: Buy milk', { title: 'Buy milk', at: null }],
  ['Event: Launch party 2030-03-01 20:00', { template: 'event', title: 'Launch party', at: '2030-03-01 20:00' }],
  ['Team meeting next monday 9:30', { title: 'Team meeting', at: '2030-01-21 09:30' }],
  ['Tidy up #home, #weekly', { title: 'Tidy up', tags: ['home', 'weekly'], at: null }],
  ['Read #books #books', { title: 'Read', tags: ['books'], at: null }],
  ['Lunch with Ann noon', { title: 'Lunch with Ann', at: '2030-01-16 12:00' }],
  ['Hand in essay friday midnight', { title: 'Hand in essay', at: '2030-01-19 00:00' }],
  ['Movie tonight', { title: 'Movie', at: '2030-01-16 20:00' }],
  ['Call Joe in 2 days', { title: 'Call Joe', at: '2030-01-18' }],
  ['Dentist in 3 weeks', { title: 'Dentist', at: '2030-02-06' }],
  ['Water plants in a week', { title: 'Water plants', at: '2030-01-23' }],
  ['Fix bike the day after tomorrow', { title: 'Fix bike', at: '2030-01-18' }],
  ['Plan holidays next week', { title: 'Plan holidays', at: '2030-01-21' }],
  ['Taxes april 15', { title: 'Taxes', at: '2030-04-15' }],
  ['Taxes April 15th 2031', { title: 'Taxes', at: '2031-04-15' }],
  ['Birthday 12 march', { title: 'Birthday', at: '2030-03-12' }],
  ['New year party jan 1', { title: 'New year party', at: '2031-01-01' }],
  ['Standup 10-11am', { template: 'event', title: 'Standup', at: '2030-01-17 10:00', end: '2030-01-17 11:00' }],
  ['Party sat 22:00-03:00', { template: 'event', title: 'Party', at: '2030-01-19 22:00', end: '2030-01-20 03:00' }],
  ['Workshop thu 9:30 - 12:00', { template: 'event', title: 'Workshop', at: '2030-01-17 09:30', end: '2030-01-17 12:00' }],
  ['Call 11-1pm tomorrow', { template: 'event', title: 'Call', at: '2030-01-17 11:00', end: '2030-01-17 13:00' }],
  ['task: Slides 2-4pm fri', { title: 'Slides', at: '2030-01-18 14:00' }],
  ['Gym 7 am', { title: 'Gym', at: '2030-01-17 07:00' }],
  ['Gym 6pm', { title: 'Gym', at: '2030-01-16 18:00' }],
  ['Walk dog at 7:30pm', { title: 'Walk dog', at: '2030-01-16 19:30' }],
  ['Meeting on friday at 2pm', { title: 'Meeting', at: '2030-01-18 14:00' }],
  ['Ping Sam by 5pm', { title: 'Ping Sam', at: '2030-01-16 17:00' }],
  ['Dinner fri 7 pm tomorrow', { title: 'Dinner tomorrow', at: '2030-01-18 19:00' }],
  ['Stretch every day', { title: 'Stretch', at: '2030-01-16', repeat: { every: 1, unit: 'day' } }],
  ['Review every week', { title: 'Review', at: '2030-01-16', repeat: { every: 1, unit: 'week' } }],
  ['Yoga every monday 7:00', { title: 'Yoga', at: '2030-01-21 07:00', repeat: { every: 1, unit: 'week', days: ['mon'] } }],
  ['Rent every month #home', { title: 'Rent', tags: ['home'], at: '2030-01-16', repeat: { every: 1, unit: 'month' } }],
  ['Sync every 2 weeks fri', { title: 'Sync', at: '2030-01-18', repeat: { every: 2, unit: 'week' } }],
  ['Standup every weekday 9:00', { title: 'Standup', at: '2030-01-17 09:00', repeat: { every: 1, unit: 'week', days: ['mon', 'tue', 'wed', 'thu', 'fri'] } }],
  ['Backup every other week', { title: 'Backup', at: '2030-01-16', repeat: { every: 2, unit: 'week' } }],
  ['habit: Read every week', { template: 'habit', title: 'Read', at: null, frequency: 'weekly' }],
  ['Score 2-3', { title: 'Score 2-3', at: null }],
  ['Release 1.5 notes', { title: 'Release 1.5 notes', at: null }],
  ['Version 2.10 out', { title: 'Version 2.10 out', at: null }],
  ['Call 555-1234', { title: 'Call 555-1234', at: null }],
  ['Buy 2 apples', { title: 'Buy 2 apples', at: null }],
  ['Call at 3', { title: 'Call at 3', at: null }],
  ['note: tomorrow buy milk', { template: 'note', title: 'tomorrow buy milk', at: null }],
  ['Lunch Friday 12:30 #work', { title: 'Lunch', tags: ['work'], at: '2030-01-18 12:30' }],
];

const GERMAN = [
  ['Zahnarzt Freitag 15:00', { title: 'Zahnarzt', at: '2030-01-18 15:00' }],
  ['Steuer 5.2.', { title: 'Steuer', at: '2030-02-05' }],
  ['Bäcker morgen', { title: 'Bäcker', at: '2030-01-17' }],
  ['Urlaub 1.3.2030 #reise', { title: 'Urlaub', tags: ['reise'], at: '2030-03-01' }],
  ['Release 1.5 planen', { title: 'Release 1.5 planen', at: null }],
  ['Version 2.10 planen', { title: 'Version 2.10 planen', at: null }],
  ['Arzt übermorgen', { title: 'Arzt', at: '2030-01-18' }],
  ['Sport 20 Uhr', { title: 'Sport', at: '2030-01-16 20:00' }],
  ['Essen 20:30 Uhr', { title: 'Essen', at: '2030-01-16 20:30' }],
  ['Laufen 7 Uhr', { title: 'Laufen', at: '2030-01-17 07:00' }],
  ['Treffen in 3 Tagen', { title: 'Treffen', at: '2030-01-19' }],
  ['Lesen in 2 Wochen', { title: 'Lesen', at: '2030-01-30' }],
  ['Planung nächste Woche', { title: 'Planung', at: '2030-01-21' }],
  ['Steuer 15. April', { title: 'Steuer', at: '2030-04-15' }],
  ['Kino 15. März 2031', { title: 'Kino', at: '2031-03-15' }],
  ['Besprechung 10-11 Uhr', { template: 'event', title: 'Besprechung', at: '2030-01-17 10:00', end: '2030-01-17 11:00' }],
  ['Lauf montag 7:00', { title: 'Lauf', at: '2030-01-21 07:00' }],
  ['Geburtstag 12.3. 18 Uhr', { title: 'Geburtstag', at: '2030-03-12 18:00' }],
  ['Putzen every week', { title: 'Putzen', at: '2030-01-16', repeat: { every: 1, unit: 'week' } }],
  ['Call mom tomorrow', { title: 'Call mom', at: '2030-01-17' }],
  ['Rezept 3/4 Tasse', { title: 'Rezept 3/4 Tasse', at: null }],
];

inZones(['Europe/Berlin', 'America/Los_Angeles'], import.meta.url, (zone) => {
  const now = new Date(2030, 0, 16, 10); // Wednesday 16 January 2030, 10:00
  for (const [locale, table] of [['en-US', ENGLISH], ['de-DE', GERMAN]]) {
    test(`what each line creates, ${locale} (${zone})`, () => {
      for (const [line, expected] of table) {
        const made = entryFromQuickAdd(parseQuickAdd(line, { now, locale }));
        const details = made.details;
        const wholeDay = typeof details.all_day === 'string';
        const at = made.event_date === null ? null : wholeDay ? details.all_day : local(made.event_date);
        const { anchor, ...repeat } = details.repeat ?? {};
        const shown = {
          template: made.template_type,
          title: made.title,
          tags: made.tags,
          at,
          end: local(details.end) ?? undefined,
          repeat: details.repeat ? repeat : undefined,
          frequency: made.frequency ?? undefined,
        };
        assert.deepEqual(shown, { template: 'task', tags: [], end: undefined, repeat: undefined, frequency: undefined, ...expected }, line);
        // A whole day is stored as the local midnight starting it; a repeat counts from its start.
        if (wholeDay) assert.equal(local(made.event_date), `${details.all_day} 00:00`, line);
        if (details.repeat) assert.equal(anchor, wholeDay ? details.all_day : made.event_date, line);
      }
    });
  }

  test(`removing a part puts its words back in the title; a chosen template replaces the guess (${zone})`, () => {
    const read = (line, options = {}) => parseQuickAdd(line, { now, locale: 'en-US', ...options });
    const line = 'Dinner with Ann tomorrow at 7pm #family';
    const parsed = read(line);
    assert.deepEqual(
      parsed.parts.map((part) => [part.kind, part.text]),
      [['day', 'tomorrow'], ['time', 'at 7pm'], ['tag', '#family']],
    );
    const key = (kind) => parsed.parts.find((part) => part.kind === kind).key;
    const cases = [
      [['day'], 'Dinner with Ann tomorrow', { day: '2030-01-16', time: [19, 0], tags: ['family'] }],
      [['time'], 'Dinner with Ann at 7pm', { day: '2030-01-17', time: null, tags: ['family'] }],
      [['tag'], 'Dinner with Ann #family', { day: '2030-01-17', time: [19, 0], tags: [] }],
      [['day', 'time', 'tag'], line, { day: null, time: null, tags: [] }],
    ];
    for (const [kinds, title, { day, time, tags }] of cases) {
      const result = read(line, { ignore: new Set(kinds.map(key)) });
      assert.equal(result.title, title, kinds.join());
      assert.equal(result.day ? `${result.day.getFullYear()}-${pad(result.day.getMonth() + 1)}-${pad(result.day.getDate())}` : null, day, kinds.join());
      assert.deepEqual([result.time, result.tags], [time, tags], kinds.join());
      assert.equal(result.parts.length, 3 - kinds.length);
    }
    // A part removed stays removed while the rest of the line is typed on.
    const longer = read(`${line} in the garden`, { ignore: new Set([key('day')]) });
    assert.equal(longer.title, 'Dinner with Ann tomorrow in the garden');
    // The template: a word with a colon is a part like the others; one chosen in the preview wins.
    const event = read('event: Team lunch fri');
    assert.deepEqual([event.template, event.named, event.title], ['event', true, 'Team lunch']);
    const removed = read('event: Team lunch fri', { ignore: new Set([event.parts[0].key]) });
    assert.deepEqual([removed.template, removed.title], ['task', 'event: Team lunch']);
    const chosen = read('Team lunch fri 12:00', { template: 'event' });
    assert.deepEqual([chosen.template, chosen.named, chosen.title], ['event', true, 'Team lunch']);
    // A note takes no date: its words stay in the title.
    assert.equal(read('Team lunch fri 12:00', { template: 'note' }).title, 'Team lunch fri 12:00');
    assert.equal(read('Team lunch fri 12:00', { template: 'note' }).day, null);
  });
});
