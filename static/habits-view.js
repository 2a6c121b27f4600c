// The habits view: each habit with its streaks, its rate over the last 30 days, and its check-ins
// as a grid that starts no earlier than the habit (days before it are not "missed"). A daily or
// weekly habit shows its last eight weeks, one column per week from the locale's first weekday
// (a weekly one with each week's count against its target beneath); a monthly one its last three
// months. Every past day is a button named with its date and state that checks that day in or
// clears it (data-action="checkin", data-day). What it declares to the page is `view` at the end
// (see views.js).
import { dateOfDay, dayKey, formatLongDay, formatMonth, formatWeekday, startOfDay, startOfMonth, startOfWeek } from './dates.js';
import { habitStats, monthDays, periodStart, planOf, planText, statsTexts } from './habits.js';
import { checkins } from './templates.js';
import { checkinButton, editButtons, esc, titleHeading } from './parts.js';

const WEEKS = 8;
const MONTHS = 3;

// The days of the last WEEKS weeks up to the one holding today and of the last MONTHS months, the
// same for every habit of a render: each with its key, date and long text.
function calendar(context) {
  if (context.calendar) return context.calendar;
  const day = (date) => ({ key: dayKey(date), date, long: formatLongDay(date), number: date.getDate() });
  const first = startOfDay(startOfWeek(context.now, context.weekStart), -7 * (WEEKS - 1));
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
    const start = startOfMonth(context.now, m - MONTHS + 1);
    return { start, name: esc(formatMonth(start)), blanks: (start.getDay() - context.weekStart + 7) % 7, days: monthDays(start).map(day) };
  });
  context.calendar = { weeks, weekdays, monthNames, months };
  return context.calendar;
}

// One day: a button for a day from the habit's start to today, an empty cell otherwise.
function cell(day, { done, start, unit, today, readOnly }) {
  if (day.key > today) return '<span class="day future"></span>';
  if (day.key < start) return '<span class="day before"></span>';
  const checked = done.has(day.key);
  const state = checked ? 'checked in' : day.key === today ? 'not checked in yet' : unit === 'day' ? 'missed' : 'no check-in';
  const marks = `${checked ? ' checked' : unit === 'day' && day.key !== today ? ' missed' : ''}${day.key === today ? ' today' : ''}`;
  return `<button class="day${marks}" data-action="checkin" data-day="${day.key}" aria-pressed="${checked}" aria-label="${esc(day.long)}: ${state}"${readOnly ? ' disabled' : ''} tabindex="-1">${day.number}</button>`;
}

// A period's count against the target: "✓" once met, else "1/3".
function periodStatus(count, target, label) {
  const met = count >= target;
  const text = met ? '✓' : `${count}/${target}`;
  return `<span class="period-status${met ? ' met' : ''}"><span class="visually-hidden">${esc(label)}: ${count} of ${target}${met ? ', met' : ''}. </span><span aria-hidden="true">${text}</span></span>`;
}

function weekGrid(entry, stats, context, facts) {
  const { weeks, weekdays, monthNames } = calendar(context);
  const startWeek = dayKey(periodStart(dateOfDay(stats.start), 'week', context.weekStart));
  const weekly = stats.unit === 'week';
  const columns = [];
  weeks.forEach((days, w) => {
    if (days[6].key < startWeek) return; // the habit had not started yet
    let status = '';
    if (weekly) {
      const count = days.filter((day) => facts.done.has(day.key)).length;
      status = periodStatus(count, stats.target, `The week of ${days[0].long}`);
    }
    columns.push(`<div class="week"><span class="month">${monthNames[w]}</span>${days.map((day) => cell(day, facts)).join('')}${status}</div>`);
  });
  const head = `<div class="week weekdays${weekly ? ' with-status' : ''}"><span class="month"></span>${weekdays}${weekly ? '<span class="period-status"></span>' : ''}</div>`;
  return `<div class="grid${weekly ? ' weekly' : ''}" role="group" aria-label="Check-ins of ${esc(entry.title || 'Untitled')}">${head}${columns.join('')}</div>`;
}

function monthGrid(entry, stats, context, facts) {
  const { months } = calendar(context);
  const blocks = months
    .filter(({ days }) => days.at(-1).key >= stats.start)
    .map(({ name, blanks, days }) => {
      const count = days.filter((day) => facts.done.has(day.key)).length;
      const status = periodStatus(count, stats.target, name);
      const empty = '<span class="day before"></span>'.repeat(blanks);
      return `<div class="month-block"><p class="month-name">${name} ${status}</p><div class="mini">${empty}${days.map((day) => cell(day, facts)).join('')}</div></div>`;
    });
  return `<div class="months" role="group" aria-label="Check-ins of ${esc(entry.title || 'Untitled')}">${blocks.join('')}</div>`;
}

// The streak line.
function summary(stats) {
  const texts = statsTexts(stats);
  return `<p class="summary">Streak <b>${texts.streak}</b> · best <b>${texts.best}</b> · ${texts.rate}</p>`;
}

function render(entry, context) {
  const stats = habitStats(entry, context.today, context.weekStart);
  const facts = { done: new Set(checkins(entry)), start: stats.start, unit: stats.unit, today: context.today, readOnly: context.readOnly };
  const grid = stats.unit === 'month' ? monthGrid(entry, stats, context, facts) : weekGrid(entry, stats, context, facts);
  const plan = `<span class="place" dir="auto">${esc(planText(planOf(entry)))}</span>`;
  return `<li class="habit" data-id="${esc(entry.id)}" tabindex="-1"><div class="habit-head"><div class="entry-main">${titleHeading(entry, 2, false)} ${plan}</div><div class="entry-actions">${checkinButton(entry, context)}${editButtons(entry, context)}</div></div>${summary(stats)}${grid}<p class="legend" aria-hidden="true"><span class="day checked"></span> checked in <span class="day"></span> not checked in <span class="day today"></span> today</p></li>`;
}

export const view = {
  name: 'habits',
  title: 'Habits',
  filters: [],
  rows: (entries) => entries.filter((entry) => entry.template_type === 'habit'),
  render,
  estimate: 250,
  className: 'habits',
  empty: (total, context) =>
    `<p class="empty">No habits yet. <button class="link" data-action="new" data-template="habit"${context.readOnly ? ' disabled' : ''}>Start one</button>.</p>`,
};
