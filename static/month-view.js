// The month view (?view=month&month=2030-01&day=2030-01-16): on a wide screen a grid of the
// month's weeks from the locale's first weekday, each day with its first few entries (each opens
// its entry) and a count of the others; a day opens its list beneath the grid, and the arrow keys
// move between days (Home and End to the week's ends, Page Up and Page Down by a month). On a
// phone the grid is compact, a dot for each entry of a day, above the list of the month's days
// that have entries (of the day opened, once one is). An entry shows on every day it covers, a
// repeat on each of its occurrences, marked as repeats. Previous and next month and Today move
// the month. The filters apply. Rows of the day lists are the agenda's (agenda-view.js). What it
// declares to the page is `view` at the end (see views.js).
import {
  dateOfDay,
  dateOfMonth,
  dayKey,
  formatDay,
  formatLongDay,
  formatLongWeekday,
  formatMonthYear,
  formatWeekday,
  isDayKey,
  monthKey,
  startOfDay,
  startOfMonth,
  startOfWeek,
} from './dates.js';
import { dayRows, dueOf, isOverdue, occurrencesIn, rowOccurrence, seriesOfEntry } from './due.js';
import { isDone } from './templates.js';
import { keyOf, renderEntry } from './agenda-view.js';
import { entryWord, esc, titleOf } from './parts.js';

const SHOWN = 3; // entries shown in a day of the grid; the others are counted
let focus = null; // the day of the grid that holds its Tab stop

// The month shown: the one asked for, else the one holding today (a Date: its first day).
function monthOf(state, context) {
  return dateOfMonth(state.month) ?? startOfMonth(context.now);
}

// The days the grid shows: whole weeks from the one holding the month's first day to the one
// holding its last.
function gridDays(month, weekStart) {
  const first = startOfWeek(month, weekStart);
  const last = startOfDay(startOfMonth(month, 1), -1);
  const days = [];
  for (let date = first; date <= last || days.length % 7 !== 0; date = startOfDay(date, 1)) days.push(date);
  return days;
}

// The rows of the entries on the days from `from` to before `to`, by local day and in time order
// within it: Map "YYYY-MM-DD" -> rows (entries, and occurrence rows for the days an event
// continues and the later occurrences of repeats; see due.js dayRows).
function byDay(entries, from, to, context) {
  const [fromDay, toDay] = [dayKey(from), dayKey(to)];
  const days = new Map();
  for (const entry of entries) {
    const due = dueOf(entry);
    if (!due) continue;
    let items;
    if (seriesOfEntry(entry)) items = occurrencesIn(entry, from, to, context);
    else if (due.last < fromDay || due.day >= toDay) continue;
    else items = [rowOccurrence(entry).item];
    for (const { row, day, time } of dayRows(entry, items, fromDay, toDay)) {
      let list = days.get(day);
      if (!list) days.set(day, (list = []));
      list.push({ row, time });
    }
  }
  const sorted = new Map();
  for (const [day, list] of days) sorted.set(day, list.sort((a, b) => a.time - b.time).map((item) => item.row));
  return sorted;
}

// The rows of the month, by day, made once per list of entries (the page gives a new one when
// the entries or the filters change), month and minute (what is overdue decides which
// occurrences of a task come after the one due).
const cache = { entries: null, key: null, days: null };

function monthEntries(entries, month, context) {
  const key = `${monthKey(month)}\u0000${context.minute}`;
  if (cache.entries !== entries || cache.key !== key) {
    const from = startOfDay(startOfWeek(month, 0), -7); // a week either side covers any week start
    const to = startOfDay(startOfMonth(month, 1), 14);
    cache.entries = entries;
    cache.key = key;
    cache.days = byDay(entries, from, to, context);
  }
  return cache.days;
}

// The month's navigation: previous, next, today.
function navigation(month, context) {
  const name = formatMonthYear(month);
  return `<div class="month-nav" role="group" aria-label="Month"><button type="button" data-action="month" data-month="${monthKey(startOfMonth(month, -1))}" aria-label="Previous month, ${esc(formatMonthYear(startOfMonth(month, -1)))}">‹ <span class="month-step">Previous</span></button><button type="button" data-action="month" data-month="${monthKey(startOfMonth(month, 1))}" aria-label="Next month, ${esc(formatMonthYear(startOfMonth(month, 1)))}"><span class="month-step">Next</span> ›</button><button type="button" data-action="month" data-month="" data-day="${context.today}">Today</button><span class="visually-hidden" aria-live="polite">${esc(name)}</span></div>`;
}

// A row's mark in a cell: its template, done, overdue, a later repeat.
function cellMarks(row, context) {
  const { entry, item, day } = rowOccurrence(row);
  const done = isDone(entry) && !item.repeat;
  const overdue = !item.repeat && day === item.day && isOverdue(entry, context);
  return `type-${esc(entry.template_type)}${done ? ' is-done' : ''}${overdue ? ' is-overdue' : ''}${item.repeat ? ' is-repeat' : ''}`;
}

// The grid. Its one Tab stop is the day `focus` names if it is in the month, else the day opened,
// today, or the month's first day. A compact grid (a phone's) shows a dot for each of a day's
// first entries instead of their titles.
function gridHtml(entries, state, context, { compact = false } = {}) {
  const month = monthOf(state, context);
  const days = monthEntries(entries, month, context);
  const key = monthKey(month);
  const inMonth = (date) => monthKey(date) === key;
  const selected = [focus, state.day, context.today].find((day) => day && day.startsWith(key)) ?? dayKey(month);
  const dates = gridDays(month, context.weekStart);
  const head = dates
    .slice(0, 7)
    .map((date) => `<div role="columnheader" class="weekday"><abbr title="${esc(formatLongWeekday(date))}">${esc(formatWeekday(date))}</abbr></div>`)
    .join('');
  const weeks = [];
  for (let w = 0; w < dates.length; w += 7) {
    const cells = dates.slice(w, w + 7).map((date) => {
      const key = dayKey(date);
      const list = inMonth(date) ? (days.get(key) ?? []) : [];
      const count = list.length;
      const today = key === context.today;
      const counted = count === 0 ? 'no entries' : count === 1 ? '1 entry' : `${count} entries`;
      const label = `${formatLongDay(date)}${today ? ', today' : ''}${inMonth(date) ? `: ${counted}` : ''}`;
      let items;
      if (compact) {
        items = list.length ? `<span class="cell-dots" aria-hidden="true">${list.slice(0, SHOWN).map((row) => `<span class="cell-dot ${cellMarks(row, context)}"></span>`).join('')}${count > SHOWN ? '<span class="cell-dot-more">+</span>' : ''}</span>` : '';
      } else {
        // Each entry opens it (its form); the day's button beneath opens the day.
        const shown = list
          .slice(0, SHOWN)
          .map((row) => {
            const { entry } = rowOccurrence(row);
            return `<li><button type="button" class="cell-entry ${cellMarks(row, context)}" data-action="open-entry" data-entry="${esc(entry.id)}" tabindex="-1" dir="auto" aria-label="Open: ${esc(titleOf(entry))}">${esc(titleOf(entry))}</button></li>`;
          })
          .join('');
        const more = count > SHOWN ? `<li><button type="button" class="cell-more" data-action="day" data-day="${key}" tabindex="-1" aria-label="${esc(`${count - SHOWN} more on ${formatLongDay(date)}`)}">+${count - SHOWN} more</button></li>` : '';
        items = shown || more ? `<ul class="cell-entries">${shown}${more}</ul>` : '';
      }
      const marks = `${inMonth(date) ? '' : ' other-month'}${today ? ' is-today' : ''}${key === state.day ? ' is-open' : ''}`;
      return `<div role="gridcell" class="month-day${marks}"><button type="button" class="day-open" data-action="day" data-day="${key}" tabindex="${key === selected ? 0 : -1}" aria-label="${esc(label)}"${today ? ' aria-current="date"' : ''}${key === state.day ? ' aria-pressed="true"' : ''}><span class="day-number">${date.getDate()}</span></button>${items}</div>`;
    });
    weeks.push(`<div role="row" class="month-week">${cells.join('')}</div>`);
  }
  const grid = `<div class="month-grid${compact ? ' compact' : ''}" role="grid" aria-label="${esc(formatMonthYear(month))}"><div role="row" class="month-week month-head">${head}</div>${weeks.join('')}</div>`;
  if (compact) return grid;
  return `${navigation(month, context)}${grid}${dayList(days, state, context)}`;
}

// The list of the day opened, beneath the grid.
function dayList(days, state, context) {
  if (!state.day) return '';
  const list = days.get(state.day) ?? [];
  const rows = list.map((row) => renderEntry(row, context, { showDay: false })).join('');
  const heading = `<h2 id="day-title">${esc(formatLongDay(dateOfDay(state.day)))}</h2>`;
  const body = rows ? `<ul class="agenda day-entries" aria-labelledby="day-title">${rows}</ul>` : '<p class="empty">Nothing on this day.</p>';
  return `<section class="day-list">${heading}${body}</section>`;
}

// The rows of the month on a phone: a heading for each day with entries, then its entries; only
// the day opened, once one is.
function listRows(entries, state, context) {
  const month = monthOf(state, context);
  const days = monthEntries(entries, month, context);
  const rows = [];
  const prefix = monthKey(month);
  const keys = [...days.keys()].filter((key) => key.startsWith(prefix) && (!state.day || key === state.day)).sort();
  for (const key of keys) {
    const date = dateOfDay(key);
    const label = key === context.today ? `Today · ${formatDay(date, context.now)}` : formatDay(date, context.now);
    rows.push({ heading: true, key: `day-${key}`, label }, ...days.get(key));
  }
  return rows;
}

function renderRow(row, context) {
  if (row.heading) return `<li class="agenda-heading"><h2>${esc(row.label)}</h2></li>`;
  return renderEntry(row, context, { showDay: false });
}

// The day an arrow key (or Home, End, Page Up, Page Down) moves to from `day`, or null for
// another key.
function dayAfterKey(key, day, weekStart) {
  const date = dateOfDay(day);
  switch (key) {
    case 'ArrowLeft':
      return dayKey(startOfDay(date, -1));
    case 'ArrowRight':
      return dayKey(startOfDay(date, 1));
    case 'ArrowUp':
      return dayKey(startOfDay(date, -7));
    case 'ArrowDown':
      return dayKey(startOfDay(date, 7));
    case 'Home':
      return dayKey(startOfWeek(date, weekStart));
    case 'End':
      return dayKey(startOfDay(startOfWeek(date, weekStart), 6));
    case 'PageUp':
    case 'PageDown': {
      const month = startOfMonth(date, key === 'PageUp' ? -1 : 1);
      const last = startOfDay(startOfMonth(month, 1), -1).getDate();
      return dayKey(new Date(month.getFullYear(), month.getMonth(), Math.min(date.getDate(), last)));
    }
    default:
      return null;
  }
}

// The grid's day button of `day` takes the Tab stop and the focus.
function focusDay(root, day) {
  const button = root.querySelector(`.day-open[data-day="${day}"]`);
  if (!button) return;
  for (const other of root.querySelectorAll('.day-open[tabindex="0"]')) other.tabIndex = -1;
  button.tabIndex = 0;
  button.focus();
}

export const view = {
  name: 'month',
  title: (state, context) => formatMonthYear(monthOf(state, context)),
  filters: ['type', 'tag', 'q', 'hideDone'],
  params: {
    month: (text) => (/^\d{4}-(0[1-9]|1[0-2])$/.test(text) ? text : ''),
    day: (text) => (isDayKey(text) ? text : ''),
  },
  // On a phone: a windowed list of the month's days, beneath the navigation and a compact grid.
  rows: listRows,
  render: renderRow,
  estimate: 64,
  className: 'agenda month-list',
  key: keyOf,
  head: (state, context, entries) => `<div class="month-head-phone">${navigation(monthOf(state, context), context)}${gridHtml(entries, state, context, { compact: true })}</div>`,
  empty(total, context, state) {
    const what = state.day ? `on ${formatLongDay(dateOfDay(state.day))}` : `in ${formatMonthYear(monthOf(state, context))}`;
    return `<p class="empty">Nothing ${esc(what)}.</p>`;
  },
  // New entry is for the day opened.
  openDay: (state) => state.day,
  count(rows) {
    const entries = rows.filter((row) => !row.heading).length;
    return `${entries} ${entryWord(entries)}`;
  },
  // On a wide screen: the grid, patched in place so that the focused day keeps the focus.
  draw(page, context) {
    if (page.narrow()) return false;
    page.showPage(`<div class="month-page">${gridHtml(page.entries(), page.state(), context)}</div>`);
    const first = page.root.querySelector('.day-entries li[data-id]');
    if (first && !page.root.querySelector('.day-entries li[tabindex="0"]')) first.tabIndex = 0;
    return true;
  },
  actions: {
    month(control, page) {
      focus = control.dataset.day || null;
      page.setState({ month: control.dataset.month, day: control.dataset.day ?? '' });
    },
    day(control, page) {
      const day = control.dataset.day;
      focus = day;
      page.setState({ month: monthKey(dateOfDay(day)), day: page.state().day === day ? '' : day });
      focusDay(page.root, day);
    },
  },
  // The grid's arrow keys: from day to day, into the next or previous month at its edges.
  keydown(event, page) {
    const button = event.target.closest?.('.day-open');
    if (!button || event.ctrlKey || event.metaKey || event.altKey) return;
    const day = dayAfterKey(event.key, button.dataset.day, page.context().weekStart);
    if (!day) return;
    event.preventDefault();
    focus = day;
    const shown = monthKey(monthOf(page.state(), page.context()));
    if (monthKey(dateOfDay(day)) !== shown) page.setState({ month: monthKey(dateOfDay(day)), day: '' });
    focusDay(page.root, day);
  },
  arrowKeys: 'in the month, the days',
};
