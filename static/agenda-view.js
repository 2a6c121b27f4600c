// The agenda view: the entries with a date that match the filters, in groups: Overdue (open tasks
// past due), Today, Tomorrow, This week (the rest of the week as the person's locale counts it),
// then one group per month ("February 2030"), soonest first, and Earlier (past events and tasks
// done, latest first; "Hide done" leaves it out). Its rows are the groups' headings and the
// entries; the month view's day lists use the same entry rows. What it declares to the page is
// `view` at the end (see views.js).
import { formatDay, formatMonthYear, formatTime, startOfDay, startOfWeek } from './dates.js';
import { dueOf, isOverdue } from './due.js';
import { asObject, isDone } from './templates.js';
import { badge, checkinButton, doneControl, editButtons, entryWord, esc, repeatPart, titleHeading } from './parts.js';

const heading = (key, label) => ({ heading: true, key, label });
const FIXED = [
  heading('overdue', 'Overdue'),
  heading('today', 'Today'),
  heading('tomorrow', 'Tomorrow'),
  heading('week', 'This week'),
];
const EARLIER = heading('earlier', 'Earlier');

// The rows: each group that has entries, its heading first.
function rows(entries, state, context) {
  const { today, tomorrow, now, weekStart } = context;
  const nextWeek = startOfDay(startOfWeek(now, weekStart), 7).getTime();
  const fixed = FIXED.map(() => []);
  const months = new Map(); // year * 12 + month -> entries
  const earlier = [];
  for (const entry of entries) {
    const due = dueOf(entry);
    if (!due) continue;
    if (isOverdue(entry, context)) fixed[0].push(entry);
    else if (due.day === today) fixed[1].push(entry);
    else if (due.day === tomorrow) fixed[2].push(entry);
    else if (due.day < today) {
      if (!state.hideDone) earlier.push(entry);
    } else if (due.time < nextWeek) fixed[3].push(entry);
    else {
      const month = due.date.getFullYear() * 12 + due.date.getMonth();
      let list = months.get(month);
      if (!list) months.set(month, (list = []));
      list.push(entry);
    }
  }
  const result = [];
  const add = (group, items, sign = 1) => {
    if (items.length === 0) return;
    result.push(group);
    // Sorted by the times as numbers; equal times keep the list's order.
    const times = items.map((item) => dueOf(item).time);
    const order = Array.from(items, (_, j) => j).sort((a, b) => sign * (times[a] - times[b]) || a - b);
    for (const j of order) result.push(items[j]);
  };
  FIXED.forEach((group, i) => add(group, fixed[i]));
  for (const month of [...months.keys()].sort((a, b) => a - b)) {
    const first = new Date(Math.floor(month / 12), month % 12, 1);
    add(heading(`month-${month}`, formatMonthYear(first)), months.get(month));
  }
  add(EARLIER, earlier, -1);
  return result;
}

export function keyOf(row, entryKey) {
  return row.heading ? `group:${row.key}` : entryKey(row);
}

// One dated entry: its day (unless the group says it) and time, its controls.
export function renderEntry(entry, context, { showDay = true, level = 3 } = {}) {
  const due = dueOf(entry);
  const day = showDay ? `<span>${esc(formatDay(due.date, context.now))}</span>` : '';
  const time = `<span>${due.allDay ? 'All day' : esc(formatTime(due.date))}</span>`;
  const lead = entry.template_type === 'task' ? doneControl(entry, context) : '';
  const place = asObject(entry.details).place;
  const where = typeof place === 'string' && place ? ` <span class="place" dir="auto">at ${esc(place)}</span>` : '';
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, context) : '';
  const marks = `${lead ? '' : ' plain'}${isDone(entry) ? ' is-done' : ''}${isOverdue(entry, context) ? ' is-overdue' : ''}`;
  return `<li class="agenda-item${marks}" data-id="${esc(entry.id)}" tabindex="-1"><time class="when" datetime="${esc(entry.event_date)}">${day}${time}</time>${lead}<div class="entry-main">${titleHeading(entry, level)}${badge(entry.template_type)}${repeatPart(entry)}${where}</div><div class="entry-actions">${oneClick}${editButtons(entry, context)}</div></li>`;
}

function render(row, context) {
  if (row.heading) return `<li class="agenda-heading"><h2>${esc(row.label)}</h2></li>`;
  const { day } = dueOf(row);
  return renderEntry(row, context, { showDay: day !== context.today && day !== context.tomorrow });
}

export const view = {
  name: 'agenda',
  title: 'Agenda',
  filters: ['type', 'tag', 'q', 'hideDone'],
  rows,
  render,
  estimate: 64,
  className: 'agenda',
  key: keyOf,
  empty: () => '<p class="empty">Nothing with a date. Events and tasks with a due date appear here.</p>',
  count(rows, { filtered }) {
    const dated = rows.filter((row) => !row.heading).length;
    return filtered ? `Filtered: ${dated} matching ${entryWord(dated)} with a date.` : '';
  },
  allShown: 'All entries with a date are shown.',
  // What the first agenda needs of each entry: its date (see due.js).
  prepare: (entry) => dueOf(entry),
};
