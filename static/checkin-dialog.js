// "Another day…": a habit checked in on any past day the person picks, before the habit's
// creation too, through a date picker; a habit that asks for several check-ins a day takes how
// many, one that asks for one a day whether it was. Sent with an undo, as the grid's cells are.
import { now } from './clock.js';
import { dateOfDay, dayKey, formatLongDay, isDayKey, startOfDay } from './dates.js';
import { setCheckIns } from './edits.js';
import { planOf } from './habits.js';
import * as store from './store.js';
import { connection } from './sync.js';
import { checkinCounts } from './templates.js';
import { changeWithUndo } from './undo.js';

const $ = (id) => document.getElementById(id);
const dialog = $('checkin-dialog');
const form = $('checkin-form');
let open = null; // { id, counting, anchor }

function counting(entry) {
  const { unit, target } = planOf(entry);
  return unit === 'day' && target > 1;
}

// What the day picked holds now.
function showDay() {
  const entry = open && store.shown(open.id);
  if (!entry) return;
  const count = isDayKey($('checkin-date').value) ? (checkinCounts(entry).get($('checkin-date').value) ?? 0) : 0;
  $('checkin-count').value = String(count);
  $('checkin-on').checked = count > 0;
}

// Opens the picker for the habit `id`, on yesterday; `anchor` is where a failure is reported.
export function openCheckinDay(id, anchor) {
  const entry = store.shown(id);
  if (!entry || !connection.online) return;
  open = { id, counting: counting(entry), anchor };
  const { target } = planOf(entry);
  $('checkin-habit').textContent = entry.title || 'Untitled';
  $('checkin-date').max = dayKey(now());
  $('checkin-date').value = dayKey(startOfDay(now(), -1));
  $('checkin-count-field').hidden = !open.counting;
  $('checkin-on-field').hidden = open.counting;
  $('checkin-count').max = String(target);
  showDay();
  dialog.showModal();
  $('checkin-date').focus();
}

$('checkin-date').addEventListener('change', showDay);
$('checkin-cancel').addEventListener('click', () => dialog.close());
dialog.addEventListener('close', () => {
  open = null;
});

form.addEventListener('submit', (event) => {
  event.preventDefault();
  const entry = open && store.shown(open.id);
  const day = $('checkin-date').value;
  if (!entry || !isDayKey(day) || day > dayKey(now())) return;
  const count = open.counting ? Math.max(0, Math.min(Number($('checkin-count').max), Math.round(Number($('checkin-count').value) || 0))) : $('checkin-on').checked ? 1 : 0;
  const before = checkinCounts(entry).get(day) ?? 0;
  const { anchor, counting: many } = open;
  dialog.close();
  if (count === before) return;
  const title = `“${entry.title || 'Untitled'}”`;
  const when = formatLongDay(dateOfDay(day));
  const text = count === 0 ? `${title} no longer checked in for ${when}.` : many ? `${title}: ${count} check-ins on ${when}.` : `${title} checked in for ${when}.`;
  changeWithUndo(entry.id, [setCheckIns(day, count)], text, anchor);
});
