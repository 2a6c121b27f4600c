// The agenda view: the entries with a date that match the filters, in groups: Overdue (open tasks
// past due), Today, Tomorrow, This week (the rest of the week as the person's locale counts it),
// then one group per month ("February 2030"), soonest first, and Earlier (past events and tasks
// done, latest first; "Hide done" leaves it out). An entry shows on every day it covers (an event
// over midnight on both days), and a repeat also with its later occurrences up to the end of next
// month, marked as repeats. Its rows are the groups' headings, the entries and those occurrences;
// the month view's day lists use the same rows. What it declares to the page is `view` at the end
// (see views.js).
import { dateOfDay, dayKey, formatDay, formatMonthYear, formatTime, startOfDay, startOfMonth, startOfWeek } from './dates.js';
import { dayRows, dueOf, isOverdue, occurrenceText, occurrencesIn, rowOccurrence, seriesOfEntry } from './due.js';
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

// The last day (excluded) up to which repeats show their later occurrences: the end of next month.
export function repeatHorizon(now) {
  return startOfMonth(now, 2);
}

// The rows: each group that has entries, its heading first.
function rows(entries, state, context) {
  const { today, tomorrow, now, weekStart } = context;
  const todayStart = startOfDay(now);
  const nextWeek = dayKey(startOfDay(startOfWeek(now, weekStart), 7));
  const horizon = repeatHorizon(now);
  const fixed = FIXED.map(() => []);
  const months = new Map(); // year * 12 + month -> rows
  const earlier = [];
  const place = ({ row, day, time }) => {
    let list;
    if (day === today) list = fixed[1];
    else if (day === tomorrow) list = fixed[2];
    else if (day < nextWeek) list = fixed[3];
    else {
      const month = Number(day.slice(0, 4)) * 12 + Number(day.slice(5, 7)) - 1;
      list = months.get(month);
      if (!list) months.set(month, (list = []));
    }
    list.push({ row, time });
  };
  for (const entry of entries) {
    const due = dueOf(entry);
    if (!due) continue;
    const series = seriesOfEntry(entry);
    const overdue = isOverdue(entry, context);
    if (overdue) fixed[0].push({ row: entry, time: due.time });
    else if (due.last < today && !series) {
      if (!state.hideDone) earlier.push({ row: entry, time: due.time });
      continue;
    }
    const items = series ? occurrencesIn(entry, todayStart, horizon, context) : overdue ? [] : [rowOccurrence(entry).item];
    for (const found of dayRows(entry, items, today, '9999-12-31')) {
      if (found.day >= today) place(found);
    }
  }
  const result = [];
  const add = (group, items, sign = 1) => {
    if (items.length === 0) return;
    result.push(group);
    // Sorted by the times as numbers; equal times keep the list's order.
    const order = Array.from(items, (_, j) => j).sort((a, b) => sign * (items[a].time - items[b].time) || a - b);
    for (const j of order) result.push(items[j].row);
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
  if (row.heading) return `group:${row.key}`;
  return row.occurrence ? `${entryKey(row.entry)}@${row.item.time}@${row.day}` : entryKey(row);
}

// One row of a day: the day (unless the group says it) and the time, or "All day", or "until
// 3:00 AM" on the last of the days an event continues; its controls. A later occurrence of a
// repeat is marked so, and its box refuses to tick it off (app.js says why).
export function renderEntry(row, context, { showDay = true, level = 3 } = {}) {
  const { entry, item, day } = rowOccurrence(row);
  const date = dateOfDay(day);
  const first = day === item.day;
  const dayText = showDay ? `<span>${esc(formatDay(date, context.now))}</span>` : '';
  let timeText = 'All day';
  if (!item.allDay && first) timeText = formatTime(item.date);
  else if (!item.allDay && day === item.last) timeText = `until ${formatTime(item.end)}`;
  const task = entry.template_type === 'task';
  const lead = task ? doneControl(entry, context, item.repeat ? item.day : null) : '';
  const place = asObject(entry.details).place;
  const where = typeof place === 'string' && place ? ` <span class="place" dir="auto">at ${esc(place)}</span>` : '';
  const range = item.end ? `<span class="range-part">${esc(occurrenceText(item, context))}</span>` : '';
  const mark = item.repeat ? '<span class="repeat-mark">Repeat</span>' : '';
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, context) : '';
  const done = isDone(entry) && !item.repeat;
  const overdue = !item.repeat && isOverdue(entry, context);
  const marks = `${lead ? '' : ' plain'}${done ? ' is-done' : ''}${overdue ? ' is-overdue' : ''}${item.repeat ? ' is-repeat' : ''}${first ? '' : ' is-continued'}`;
  const datetime = row.occurrence ? item.date.toISOString() : entry.event_date;
  return `<li class="agenda-item${marks}" data-id="${esc(entry.id)}"${row.occurrence ? ` data-day="${day}"` : ''} tabindex="-1"><time class="when" datetime="${esc(datetime)}">${dayText}<span>${esc(timeText)}</span></time>${lead}<div class="entry-main">${titleHeading(entry, level, done)}${badge(entry.template_type)}${mark}${range}${repeatPart(entry)}${where}</div><div class="entry-actions">${oneClick}${editButtons(entry, context)}</div></li>`;
}

function render(row, context) {
  if (row.heading) return `<li class="agenda-heading"><h2>${esc(row.label)}</h2></li>`;
  const { day } = rowOccurrence(row);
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
