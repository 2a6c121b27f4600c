// The habits view: each habit with its streaks, its rate over the last 30 days, and its check-ins
// as a grid that starts no earlier than the habit (days before it are not "missed"). A daily or
// weekly habit shows eight weeks, one column per week from the locale's first weekday (a weekly
// one with each week's count against its target beneath); a monthly one three months, each a
// calendar with the weekdays over it. The grid shows the latest weeks and pages back to the
// habit's first day (its creation, or an earlier check-in). Every past day is a button named with
// its date and state that checks that day in or clears it (data-action="checkin", data-day); a
// daily habit that asks for several check-ins a day counts them ("3/8"), a press adding one and,
// once the day is full, clearing it. Beside "Check in today" stands "Yesterday", above the grid
// "Another day…" (a date picker, for any past day, before the habit's creation too). The tag and the search
// apply. What it declares to the page is `view` at the end (see views.js).
import { dateOfDay, dayKey, formatDay, formatLongDay, formatMonth, formatWeekday, startOfDay, startOfMonth, startOfWeek } from './dates.js';
import { habitStats, monthDays, periodStart, planOf, planText, statsTexts } from './habits.js';
import { checkinCounts } from './templates.js';
import { checkinButton, editButtons, esc, titleHeading } from './parts.js';

const WEEKS = 8;
const MONTHS = 3;

// The page of each habit's grid the person went back to: id -> pages back (0, the latest, is not
// kept). A habit shown on another page is a row of its own ({ habit: entry, page }), so that the
// windowed list renders it again.
const pages = new Map();
const pagedRows = new WeakMap();

function setPage(id, page) {
  if (page > 0) pages.set(id, page);
  else pages.delete(id);
}

function rows(entries) {
  return entries
    .filter((entry) => entry.template_type === 'habit')
    .map((entry) => {
      const page = pages.get(entry.id);
      if (!page) return entry;
      let made = pagedRows.get(entry);
      if (made?.page !== page) pagedRows.set(entry, (made = { habit: entry, id: entry.id, page }));
      return made;
    });
}

const entryOf = (row) => row.habit ?? row;

// The days of WEEKS weeks up to the one `page` pages before the week holding today, and of MONTHS
// months likewise, the same for every habit of a render: each with its key, date and long text.
function calendar(context, page) {
  context.calendars ??= new Map();
  const kept = context.calendars.get(page);
  if (kept) return kept;
  const day = (date) => ({ key: dayKey(date), date, long: formatLongDay(date), number: date.getDate() });
  const first = startOfDay(startOfWeek(context.now, context.weekStart), -7 * (WEEKS * (page + 1) - 1));
  const weeks = Array.from({ length: WEEKS }, (_, w) => Array.from({ length: 7 }, (_, d) => day(startOfDay(first, w * 7 + d))));
  const weekdays = weeks[0].map((d) => `<span>${esc(formatWeekday(d.date))}</span>`).join('');
  // A month's name stands over the first week that starts in it, and over the first week unless
  // the second starts a month.
  const monthNames = weeks.map((days, w) => {
    const month = days[0].date.getMonth();
    const starts = w === 0 ? weeks[1][0].date.getMonth() === month : weeks[w - 1][0].date.getMonth() !== month;
    return starts ? esc(formatMonth(days[0].date)) : '';
  });
  const months = Array.from({ length: MONTHS }, (_, m) => {
    const start = startOfMonth(context.now, m - MONTHS + 1 - MONTHS * page);
    return { start, name: esc(formatMonth(start)), blanks: (start.getDay() - context.weekStart + 7) % 7, days: monthDays(start).map(day) };
  });
  const span = `${formatDay(weeks[0][0].date, context.now)} – ${formatDay(weeks.at(-1)[6].date, context.now)}`;
  const monthSpan = `${formatMonth(months[0].start)} – ${formatMonth(months.at(-1).start)}`;
  const made = { weeks, weekdays, monthNames, months, span, monthSpan };
  context.calendars.set(page, made);
  return made;
}

// One day: a button for a day from the habit's start to today, an empty cell otherwise.
function cell(day, { counts, start, unit, target, today, readOnly }) {
  if (day.key > today) return '<span class="day future"></span>';
  if (day.key < start) return '<span class="day before"></span>';
  const count = counts.get(day.key) ?? 0;
  const counting = unit === 'day' && target > 1;
  const full = count >= target;
  const checked = counting ? full : count > 0;
  let state = checked ? 'checked in' : day.key === today ? 'not checked in yet' : unit === 'day' ? 'missed' : 'no check-in';
  if (counting && count > 0) state = `${count} of ${target}${full ? ', done' : ''}`;
  const partial = counting && count > 0 && !full;
  const marks = `${checked ? ' checked' : partial ? ' partial' : unit === 'day' && day.key !== today ? ' missed' : ''}${day.key === today ? ' today' : ''}`;
  const fill = partial ? ` style="--fill: ${Math.round((100 * count) / target)}%"` : '';
  const text = counting && count ? `${count}/${target}` : day.number;
  return `<button class="day${marks}" data-action="checkin" data-day="${day.key}" aria-pressed="${checked}" aria-label="${esc(day.long)}: ${state}"${fill}${readOnly ? ' disabled' : ''} tabindex="-1">${text}</button>`;
}

// A period's count against the target: "✓" once met, else "1/3".
function periodStatus(count, target, label) {
  const met = count >= target;
  const text = met ? '✓' : `${count}/${target}`;
  return `<span class="period-status${met ? ' met' : ''}"><span class="visually-hidden">${esc(label)}: ${count} of ${target}${met ? ', met' : ''}. </span><span aria-hidden="true">${text}</span></span>`;
}

// Above the grid: Earlier and Later, its pages back to the habit's first day, and "Another
// day…", the picker for any past day.
function pager(entry, page, facts, firstShown, span, readOnly) {
  const title = esc(entry.title || 'Untitled');
  const another = `<button type="button" class="another-day" data-action="checkin-day" aria-haspopup="dialog"${readOnly ? ' disabled' : ''} tabindex="-1" aria-label="Check in another day: ${title}">Another day…</button>`;
  const earlier = firstShown > facts.start;
  if (!earlier && page === 0) return `<div class="grid-tools">${another}</div>`;
  const pages = `<span class="grid-pager" role="group" aria-label="Weeks shown of ${title}"><button type="button" class="quiet" data-action="habit-page" data-page="${page + 1}"${earlier ? '' : ' disabled'} tabindex="-1">‹ Earlier</button><span class="grid-span">${esc(span)}</span><button type="button" class="quiet" data-action="habit-page" data-page="${page - 1}"${page > 0 ? '' : ' disabled'} tabindex="-1">Later ›</button></span>`;
  return `<div class="grid-tools">${pages}${another}</div>`;
}

function weekGrid(entry, stats, context, facts, page) {
  const { weeks, weekdays, monthNames, span } = calendar(context, page);
  const startWeek = dayKey(periodStart(dateOfDay(stats.start), 'week', context.weekStart));
  const weekly = stats.unit === 'week';
  const columns = [];
  weeks.forEach((days, w) => {
    if (days[6].key < startWeek) return; // the habit had not started yet
    let status = '';
    if (weekly) {
      const count = days.filter((day) => facts.counts.has(day.key)).length;
      status = periodStatus(count, stats.target, `The week of ${days[0].long}`);
    }
    columns.push(`<div class="week"><span class="month">${monthNames[w]}</span>${days.map((day) => cell(day, facts)).join('')}${status}</div>`);
  });
  const counting = stats.unit === 'day' && stats.target > 1;
  const head = `<div class="week weekdays${weekly ? ' with-status' : ''}"><span class="month"></span>${weekdays}${weekly ? '<span class="period-status"></span>' : ''}</div>`;
  const grid = `<div class="grid${weekly ? ' weekly' : ''}${counting ? ' counting' : ''}" role="group" aria-label="Check-ins of ${esc(entry.title || 'Untitled')}">${head}${columns.join('')}</div>`;
  return `${pager(entry, page, facts, weeks[0][0].key, span, context.readOnly)}${grid}`;
}

function monthGrid(entry, stats, context, facts, page) {
  const { months, monthSpan, weekdays } = calendar(context, page);
  const blocks = months
    .filter(({ days }) => days.at(-1).key >= stats.start)
    .map(({ name, blanks, days }) => {
      const count = days.filter((day) => facts.counts.has(day.key)).length;
      const status = periodStatus(count, stats.target, name);
      const empty = '<span class="day before"></span>'.repeat(blanks);
      return `<div class="month-block"><p class="month-name">${name} ${status}</p><div class="mini"><span class="mini-head" aria-hidden="true">${weekdays}</span>${empty}${days.map((day) => cell(day, facts)).join('')}</div></div>`;
    });
  return `${pager(entry, page, facts, months[0].days[0].key, monthSpan, context.readOnly)}<div class="months" role="group" aria-label="Check-ins of ${esc(entry.title || 'Untitled')}">${blocks.join('')}</div>`;
}

// The streak line.
function summary(stats) {
  const texts = statsTexts(stats);
  return `<p class="summary">Streak <b>${texts.streak}</b> · best <b>${texts.best}</b> · ${texts.rate}</p>`;
}

// "Yesterday": yesterday's check-in, one key from "Check in today".
function yesterdayButton(entry, context, facts) {
  const yesterday = dayKey(startOfDay(context.now, -1));
  const count = facts.counts.get(yesterday) ?? 0;
  const counting = facts.unit === 'day' && facts.target > 1;
  const pressed = counting ? count >= facts.target : count > 0;
  const title = esc(entry.title || 'Untitled');
  const off = context.readOnly ? ' disabled' : '';
  const tally = counting ? ` <span class="tally">${count}/${facts.target}</span>` : '';
  return `<button class="yesterday" data-action="checkin" data-day="${yesterday}" aria-pressed="${pressed}"${off} tabindex="-1" aria-label="Check in yesterday${counting ? `, ${count} of ${facts.target}` : ''}: ${title}">Yesterday${tally}</button>`;
}

function render(row, context) {
  const entry = entryOf(row);
  const page = row.habit ? row.page : 0;
  const stats = habitStats(entry, context.today, context.weekStart);
  const facts = { counts: checkinCounts(entry), start: stats.start, unit: stats.unit, target: stats.target, today: context.today, readOnly: context.readOnly };
  const grid = stats.unit === 'month' ? monthGrid(entry, stats, context, facts, page) : weekGrid(entry, stats, context, facts, page);
  const plan = `<span class="place" dir="auto">${esc(planText(planOf(entry)))}</span>`;
  const legend = stats.unit === 'day' && stats.target > 1 ? '' : '<p class="legend" aria-hidden="true"><span class="day checked"></span> checked in <span class="day"></span> not checked in <span class="day today"></span> today</p>';
  return `<li class="habit" data-id="${esc(entry.id)}" tabindex="-1"><div class="habit-head"><div class="entry-main">${titleHeading(entry, 2, false)} ${plan}</div><div class="entry-actions">${checkinButton(entry, context)}${yesterdayButton(entry, context, facts)}${editButtons(entry, context)}</div></div>${summary(stats)}${grid}${legend}</li>`;
}

export const view = {
  name: 'habits',
  title: 'Habits',
  filters: ['tag', 'q'],
  rows,
  render,
  estimate: 250,
  className: 'habits',
  key: (row, entryKey) => entryKey(entryOf(row)),
  empty(total, context, state) {
    if (state.tag || state.q.trim()) return '<p class="empty">No habit matches these filters. <button class="link" data-action="clear-filters">Show all habits</button>.</p>';
    return `<p class="empty">No habits yet. <button class="link" data-action="new" data-template="habit"${context.readOnly ? ' disabled' : ''}>Start one</button>.</p>`;
  },
  actions: {
    // Earlier and Later: another page of a habit's weeks.
    'habit-page'(control, page) {
      setPage(control.closest('li[data-id]').dataset.id, Number(control.dataset.page));
      page.redraw();
    },
  },
};
