// What a habit asks for and how well it is kept: its period (a day, a week as the person's locale
// counts it, or a calendar month, from `frequency`), how many check-ins a period needs
// (`details.target`, 1 when absent), the day it started (its creation, or an earlier check-in),
// and from its check-ins the current and the best streak (consecutive periods that met the
// target; the period still running does not break a streak before it is over) and the rate over
// the last 30 days. A daily habit with a target above one counts the check-ins of each day (a day
// is listed once per check-in); a weekly or monthly one counts the days checked in. No DOM and no
// clock: callers pass today's key and the week start.
import { dateOfDay, dayKey, daysBetween, daysInMonth, parseTimestamp, startOfDay, startOfWeek } from './dates.js';
import { asObject, checkinCounts, checkins } from './templates.js';

const UNITS = { daily: 'day', weekly: 'week', monthly: 'month' };

// The most check-ins a day of a daily habit counts.
const DAY_TARGET_MOST = 99;

// { unit: 'day' | 'week' | 'month', target }. A frequency other than weekly or monthly counts
// as daily; a weekly or monthly target never asks for more days than the period has.
export function planOf(entry) {
  const unit = UNITS[String(entry.frequency ?? '').trim().toLowerCase()] ?? 'day';
  const target = asObject(entry.details).target;
  const most = { day: DAY_TARGET_MOST, week: 7, month: 28 }[unit];
  return { unit, target: Number.isInteger(target) && target >= 1 ? Math.min(target, most) : 1 };
}

// The first day of the habit: the local day of its creation, or its first check-in if earlier.
function startOf(entry, days = checkins(entry)) {
  const created = parseTimestamp(entry.created_at);
  const createdDay = created ? dayKey(created) : null;
  const first = days[0] ?? null;
  if (createdDay && first) return first < createdDay ? first : createdDay;
  return createdDay ?? first;
}

// The first day of the period holding `date`.
export function periodStart(date, unit, weekStart) {
  if (unit === 'week') return startOfWeek(date, weekStart);
  if (unit === 'month') return new Date(date.getFullYear(), date.getMonth(), 1);
  return startOfDay(date);
}

// The number of the period holding `date`, counted from the one holding `origin` (0).
function periodIndex(origin, date, unit) {
  if (unit === 'month') return (date.getFullYear() - origin.getFullYear()) * 12 + date.getMonth() - origin.getMonth();
  const days = daysBetween(origin, date);
  return unit === 'week' ? Math.floor(days / 7) : days;
}

const PERIOD_DAYS = { day: 1, week: 7, month: 30 };

// The stats of a habit on `today`: { unit, target, start, current, best, rate (0 to 1), span (the
// days the rate covers), counts (check-ins per period from the first, an Int32Array), origin (the first period's first
// day) }, made once per copy and day.
const made = new WeakMap();

export function habitStats(entry, today, weekStart) {
  const kept = made.get(entry);
  if (kept?.today === today && kept.weekStart === weekStart) return kept.stats;
  const stats = compute(entry, today, weekStart);
  made.set(entry, { today, weekStart, stats });
  return stats;
}

function compute(entry, today, weekStart) {
  const { unit, target } = planOf(entry);
  const days = checkins(entry).filter((day) => day <= today);
  // What a day adds to its period: its check-ins for a daily habit, else one.
  const byDay = checkinCounts(entry);
  const worth = unit === 'day' ? (day) => byDay.get(day) : () => 1;
  const startKey = startOf(entry, days) ?? today;
  const start = dateOfDay(startKey > today ? today : startKey);
  const now = dateOfDay(today);
  const origin = periodStart(start, unit, weekStart);
  const counts = new Int32Array(periodIndex(origin, now, unit) + 1);
  for (const day of days) {
    const at = periodIndex(origin, dateOfDay(day), unit);
    if (at >= 0) counts[at] += worth(day);
  }
  let best = 0;
  let run = 0;
  for (const count of counts) {
    run = count >= target ? run + 1 : 0;
    if (run > best) best = run;
  }
  // The streak that reaches today: the running period counts once it is met, and does not break
  // the streak before it while it is not over yet.
  const last = counts.length - 1;
  let current = 0;
  for (let i = counts[last] >= target ? last : last - 1; i >= 0 && counts[i] >= target; i--) current++;

  // The rate: of the last 30 days (fewer for a younger habit), the check-ins over what the target
  // asks for in that many days (a day counts no more than its target), at most 1.
  const span = Math.min(30, daysBetween(start, now) + 1);
  const from = dayKey(startOfDay(now, 1 - span));
  const recent = days.filter((day) => day >= from).reduce((sum, day) => sum + Math.min(worth(day), target), 0);
  const asked = (target * span) / PERIOD_DAYS[unit];
  const rate = Math.min(1, recent / Math.max(asked, 1));
  return { unit, target, start: startKey, current, best, rate, span, counts, origin };
}

// "5 days", "1 week", "3 months".
function periodsText(count, unit) {
  return `${count} ${unit}${count === 1 ? '' : 's'}`;
}

// "3 times a week", "daily", "8 times a day", "once a month".
export function planText({ unit, target }) {
  if (unit === 'day' && target === 1) return 'daily';
  const times = target === 1 ? 'once' : target === 2 ? 'twice' : `${target} times`;
  return `${times} a ${unit}`;
}

// The stats' parts: { streak: "5 days", best: "12 days", rate: "80% of the last 30 days" } (of
// fewer days for a habit younger than that).
export function statsTexts(stats) {
  const rate = `${Math.round(stats.rate * 100)}%`;
  return {
    streak: periodsText(stats.current, stats.unit),
    best: periodsText(stats.best, stats.unit),
    rate: stats.span === 1 ? `${rate} of its first day` : `${rate} of the last ${stats.span} days`,
  };
}

// The days of the month holding `date`, as Dates.
export function monthDays(date) {
  const count = daysInMonth(date.getFullYear(), date.getMonth());
  return Array.from({ length: count }, (_, i) => new Date(date.getFullYear(), date.getMonth(), i + 1));
}
