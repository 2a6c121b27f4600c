// The habits view: each habit with its check-ins over the last eight weeks, whole weeks from the
// locale's first weekday up to the one holding today, one cell per day.
import { dateOfDay, dayKey, formatLongDay, formatMonth, formatWeekday, startOfDay, startOfWeek } from './dates.js';
import { checkins } from './templates.js';
import { checkinButton, editButtons, esc, titleOf } from './parts.js';

export const title = 'Habits';
export const estimate = 260;
const WEEKS = 8;

export function rows(entries) {
  return entries.filter((entry) => entry.template_type === 'habit');
}

// The last WEEKS weeks up to the one holding today, the same for every habit of a render: one
// column per week, one cell per day with its key, date and texts.
function calendar(context) {
  if (context.calendar) return context.calendar;
  const first = startOfDay(startOfWeek(context.now, context.weekStart), -7 * (WEEKS - 1));
  const columns = [];
  for (let w = 0; w < WEEKS; w++) {
    const days = [];
    for (let d = 0; d < 7; d++) {
      const date = startOfDay(first, w * 7 + d);
      days.push({ key: dayKey(date), date, long: formatLongDay(date) });
    }
    columns.push(days);
  }
  const weekdays = columns[0].map((day) => `<span>${esc(formatWeekday(day.date))}</span>`).join('');
  // A month's name stands over the first week that starts in it.
  const months = columns.map((days, w) => {
    const month = days[0].date.getMonth();
    const starts = w === 0 ? columns[1][0].date.getMonth() === month : columns[w - 1][0].date.getMonth() !== month;
    return starts ? esc(formatMonth(days[0].date)) : '';
  });
  context.calendar = { columns, weekdays, months };
  return context.calendar;
}

function grid(entry, context) {
  const { columns, weekdays, months } = calendar(context);
  const done = new Set(checkins(entry));
  const today = context.today;
  let count = 0;
  const cells = columns
    .map(
      (days, w) =>
        `<div class="week"><span class="month">${months[w]}</span>${days
          .map((day) => {
            const future = day.key > today;
            const checked = !future && done.has(day.key);
            if (checked) count++;
            const state = future ? 'future' : checked ? 'checked' : 'missed';
            const mark = day.key === today ? ' today' : '';
            const text = `${day.long}: ${future ? 'to come' : checked ? 'checked in' : 'no check-in'}`;
            return `<span class="day ${state}${mark}" title="${esc(text)}"></span>`;
          })
          .join('')}</div>`,
    )
    .join('');
  const last = [...done].filter((key) => key <= today).pop() ?? null;
  const lastText = last ? `, last on ${formatLongDay(dateOfDay(last))}` : '';
  const summary = `${count} check-in${count === 1 ? '' : 's'} in the last ${WEEKS} weeks${lastText}`;
  return `<p class="summary">${esc(summary)}.</p><div class="grid" role="img" aria-label="${esc(summary)}"><div class="week weekdays"><span class="month"></span>${weekdays}</div>${cells}</div><p class="legend" aria-hidden="true"><span class="day checked"></span> checked in <span class="day missed"></span> no check-in <span class="day today"></span> today</p>`;
}

export function render(entry, context) {
  const frequency = entry.frequency ? ` <span class="place">${esc(entry.frequency)}</span>` : '';
  return `<li class="habit" data-id="${esc(entry.id)}"><div class="habit-head"><div class="entry-main"><h2 class="entry-title">${esc(titleOf(entry))}</h2>${frequency}</div><div class="entry-actions">${checkinButton(entry, context)}${editButtons(entry, context)}</div></div>${grid(entry, context)}</li>`;
}

export function empty(total, context) {
  return `<p class="empty">No habits yet. <button class="link" data-action="new" data-template="habit"${context.readOnly ? ' disabled' : ''}>Start one</button>.</p>`;
}
