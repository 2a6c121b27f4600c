// Reminders while the page runs: each one that falls due is shown once, as a notification of the
// browser (asked for once, from a button, never on load) and on the page, with "Done" for a task,
// "Snooze 10 min" and the entry itself a press away; a reminder whose time passed while no page
// was open is shown once, as "missed", when one opens. One tab of the browser does this at a
// time (a Web Lock); the moment it last looked is kept in localStorage, so that a reload or
// another tab goes on from there. A notification's buttons reach the page through the service
// worker (sw.js), which opens the page when none is open.
import { now } from './clock.js';
import { dayKey, formatDay, formatTime, startOfDay } from './dates.js';
import * as messages from './messages.js';
import { remindersDue } from './reminders.js';

const SEEN = 'orvanta-reminders-seen';
// A reminder found this late fell due while no page looked: it is missed.
const LATE = 2 * 60000;
// How far ahead the next reminder is looked for, and how often the clock is looked at.
const AHEAD = 24 * 3600000;
const TICK = 1000;
// At most this many missed reminders are shown one by one; the others are counted.
const MISSED_SHOWN = 5;

let hooks = null; // { entries(), version(), done(id), snooze(id, occurrence), open(id) }
let seen = null; // the moment last looked at (ms)
let nextAt = Infinity; // the next reminder after `seen`, for the list version `checkedVersion`
let checkedVersion = -1;

export function notificationsState() {
  return 'Notification' in globalThis ? Notification.permission : 'unsupported';
}

// Asks the browser for notifications (from a press of the person's).
export async function askPermission() {
  if (!('Notification' in globalThis)) return 'unsupported';
  const answer = await Notification.requestPermission();
  messages.announce(answer === 'granted' ? 'Reminders will show as notifications.' : 'Reminders show on this page while it is open.');
  return answer;
}

const title = (entry) => entry.title || 'Untitled';

// "Due at 3:00 PM", "Starts tomorrow at 9:30 AM", "Due on Fri, Jan 18", "Snoozed: was due at
// 3:00 PM": a reminder in words, the days named as seen from `time`.
export function reminderWords(entry, reminder, time) {
  const task = entry.template_type === 'task';
  const occurrence = new Date(reminder.occurrence);
  const passed = reminder.allDay ? dayKey(occurrence) < dayKey(new Date(reminder.at)) : reminder.occurrence < reminder.at;
  let text = passed ? (task ? 'was due' : 'started') : task ? 'due' : 'starts';
  const day = dayKey(occurrence);
  if (day === dayKey(time)) text += reminder.allDay ? ' today' : '';
  else if (day === dayKey(startOfDay(time, 1))) text += ' tomorrow';
  else text += ` on ${formatDay(occurrence, time)}`;
  if (!reminder.allDay) text += ` at ${formatTime(occurrence)}`;
  return reminder.snoozed ? `Snoozed: ${text}` : `${text[0].toUpperCase()}${text.slice(1)}`;
}

// Shows one reminder: a notification where the browser allows it, and a message on the page.
async function show({ entry, reminder, key }, missed, time) {
  const words = `${missed ? 'Missed: ' : ''}${reminderWords(entry, reminder, time)}`;
  const task = entry.template_type === 'task';
  const actions = [
    ...(task ? [{ label: 'Done', name: `Done: ${title(entry)}`, run: () => hooks.done(entry.id, reminder.occurrence) }] : []),
    { label: 'Snooze 10 min', name: `Snooze ${title(entry)} 10 min`, run: () => hooks.snooze(entry.id, reminder.occurrence) },
    { label: 'Open', name: `Open ${title(entry)}`, run: () => hooks.open(entry.id) },
  ];
  messages.show(`remind:${key}`, `${title(entry)}: ${words}`, { kind: 'reminder', actions });
  messages.announce(`Reminder: ${title(entry)}, ${words}.`);
  if (notificationsState() !== 'granted') return;
  const data = { id: entry.id, key, occurrence: reminder.occurrence };
  const registration = await navigator.serviceWorker?.getRegistration().catch(() => null);
  if (registration?.active) {
    const buttons = [...(task ? [{ action: 'done', title: 'Done' }] : []), { action: 'snooze', title: 'Snooze 10 min' }];
    await registration.showNotification(title(entry), { body: words, tag: key, data, actions: buttons }).catch(() => {});
    return;
  }
  // Without the service worker (its first load) a notification has no buttons: a press opens the
  // entry here, where the message offers them.
  let notification;
  try {
    notification = new Notification(title(entry), { body: words, tag: key, data });
  } catch {
    return; // a browser that shows notifications only through a service worker
  }
  notification.addEventListener('click', () => {
    globalThis.focus?.();
    notification.close();
    act({ action: '', ...data });
  });
}

// What a notification's press asks for (`action`: 'done', 'snooze', or '' for the notification
// itself), here or from the service worker.
function act({ action, id, key, occurrence }) {
  messages.clear(`remind:${key}`);
  if (action === 'done') hooks.done(id, occurrence);
  else if (action === 'snooze') hooks.snooze(id, occurrence);
  else hooks.open(id);
}

// The moment looked at, kept for the next page: at once when something was shown, else now and
// then (an interval in which nothing fell due may be looked at again).
let written = 0;

function remember(time, force = false) {
  seen = time;
  if (!force && time - written < 15000) return;
  written = time;
  try {
    localStorage.setItem(SEEN, String(time));
  } catch {
    // storage refused (private mode, full): this page alone remembers
  }
}

// The reminders that fell due since the last look, shown; the next one looked for when the list
// changed.
function check() {
  const time = now().getTime();
  if (time <= seen) return; // a clock set back: nothing falls due until it passes again
  const version = hooks.version();
  if (version === checkedVersion && time < nextAt) return remember(time);
  const due = remindersDue(hooks.entries(), seen, time);
  const missed = due.filter(({ reminder }) => time - reminder.at > LATE);
  const moment = new Date(time);
  remember(time, due.length > 0);
  missed.slice(0, MISSED_SHOWN).forEach((item) => show(item, true, moment));
  if (missed.length > MISSED_SHOWN) {
    messages.show('remind:missed', `${missed.length - MISSED_SHOWN} more reminders were missed while no page was open.`, { kind: 'reminder' });
  }
  due.filter((item) => !missed.includes(item)).forEach((item) => show(item, false, moment));
  checkedVersion = version;
  nextAt = remindersDue(hooks.entries(), time, time + AHEAD)[0]?.reminder.at ?? time + AHEAD;
}

function run() {
  const stored = Number(localStorage.getItem(SEEN));
  // The first page ever opened here has missed nothing yet.
  remember(Number.isFinite(stored) && stored > 0 ? stored : now().getTime(), true);
  check();
  setInterval(check, TICK);
  addEventListener('pagehide', () => remember(seen, true));
}

// Starts looking for reminders, with what the page does for them (`hooks`); a reminder's press
// that opened the page (the service worker's, in the URL) is acted on once the list is read.
export function startReminders(given) {
  hooks = given;
  navigator.serviceWorker?.addEventListener('message', (event) => {
    if (event.data?.type === 'reminder') act(event.data);
  });
  const asked = new URLSearchParams(location.search).get('reminder');
  if (asked) {
    try {
      act(JSON.parse(asked));
    } catch {
      // not one of ours
    }
  }
  if (navigator.locks) navigator.locks.request('orvanta-reminders', () => new Promise(run));
  else run();
}
