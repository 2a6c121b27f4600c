// The agenda view: the entries with a date that match the filters, in groups by local day (Today,
// This week to the end of the week as the person's locale counts it, Later, and Earlier), soonest
// first and the past latest first. Its rows are the groups' headings and the entries.
import { formatDay, formatTime, parseTimestamp, startOfDay, startOfWeek } from './dates.js';
import { filterEntries } from './query.js';
import { asObject, isDone } from './templates.js';
import { badge, checkinButton, doneControl, editButtons, esc, titleOf } from './parts.js';

export const title = 'Agenda';
export const estimate = 72;

const GROUPS = [
  { key: 'today', label: 'Today' },
  { key: 'week', label: 'This week' },
  { key: 'later', label: 'Later' },
  { key: 'earlier', label: 'Earlier' },
].map((group) => ({ ...group, heading: true }));

// An entry's date, read once per copy (null without one); prepare() reads it ahead.
const dates = new WeakMap();

export function prepare(entry) {
  dateOf(entry);
}

function dateOf(entry) {
  let date = dates.get(entry);
  if (date === undefined) {
    date = parseTimestamp(entry.event_date);
    dates.set(entry, date);
  }
  return date;
}

// The group of a date: 0 today, 1 this week, 2 later, 3 earlier.
function groupOf(date, bounds) {
  return date < bounds.today ? 3 : date < bounds.tomorrow ? 0 : date < bounds.nextWeek ? 1 : 2;
}

function boundsOf(now, weekStart) {
  return {
    today: startOfDay(now),
    tomorrow: startOfDay(now, 1),
    nextWeek: startOfDay(startOfWeek(now, weekStart), 7),
  };
}

// The rows: each group that has entries, its heading first.
export function rows(entries, state, { now, weekStart }) {
  const bounds = boundsOf(now, weekStart);
  const groups = GROUPS.map(() => ({ entries: [], times: [] }));
  for (const entry of filterEntries(entries, state)) {
    const date = dateOf(entry);
    if (!date) continue;
    const group = groups[groupOf(date, bounds)];
    group.entries.push(entry);
    group.times.push(date.getTime());
  }
  const result = [];
  groups.forEach(({ entries: items, times }, i) => {
    if (items.length === 0) return;
    const sign = GROUPS[i].key === 'earlier' ? -1 : 1;
    // Sorted by the times as numbers; equal times keep the list's order.
    const order = Array.from(items, (_, j) => j).sort((a, b) => sign * (times[a] - times[b]) || a - b);
    result.push(GROUPS[i]);
    for (const j of order) result.push(items[j]);
  });
  return result;
}

export function keyOf(row, entryKey) {
  return row.heading ? `group:${row.key}` : entryKey(row);
}

export function render(row, context) {
  if (row.heading) {
    return `<li class="agenda-heading"><h2 id="agenda-${row.key}">${row.label}</h2></li>`;
  }
  const entry = row;
  const date = dateOf(entry);
  context.bounds ??= boundsOf(context.now, context.weekStart);
  const bounds = context.bounds;
  const day = groupOf(date, bounds) === 0 ? '' : `<span>${esc(formatDay(date))}</span>`;
  const lead = entry.template_type === 'task' ? doneControl(entry, context) : '';
  const place = asObject(entry.details).place;
  const where = typeof place === 'string' && place ? ` <span class="place">at ${esc(place)}</span>` : '';
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, context) : '';
  return `<li class="agenda-item${isDone(entry) ? ' is-done' : ''}" data-id="${esc(entry.id)}"><time class="when" datetime="${esc(entry.event_date)}">${day}<span>${esc(formatTime(date))}</span></time>${lead}<div class="entry-main"><h3 class="entry-title">${esc(titleOf(entry))}</h3>${badge(entry.template_type)}${where}</div><div class="entry-actions">${oneClick}${editButtons(entry, context)}</div></li>`;
}

export function empty() {
  return '<p class="empty">Nothing with a date. Events and tasks with a due date appear here.</p>';
}
