// The list view: every entry that matches the filters, the overdue and today's first (or newest
// first, by due date or by title), one row each with its template, date (overdue, today, tomorrow
// in words), repeat, a habit's streak, place, a note's body, tags, and created and updated times.
// What it declares to the page is `view` at the end (see views.js).
import { formatTimestamp } from './dates.js';
import { isOverdue } from './due.js';
import { habitStats, planOf, planText, statsTexts } from './habits.js';
import { asObject, isDone } from './templates.js';
import { badge, checkinButton, descriptionPart, doneControl, editButtons, entryWord, esc, repeatPart, tagList, titleHeading, whenPart } from './parts.js';

function stamp(label, text, context) {
  return `<span class="stamp">${label} <time datetime="${esc(text)}">${esc(formatTimestamp(text, context.now))}</time></span>`;
}

function habitPart(entry, context) {
  const stats = habitStats(entry, context.today, context.weekStart);
  const texts = statsTexts(stats);
  const plan = planText(planOf(entry));
  return `<span class="habit-part">${esc(plan[0].toUpperCase() + plan.slice(1))} · streak <b>${texts.streak}</b>, best ${texts.best} · ${texts.rate}</span>`;
}

function meta(entry, context) {
  const parts = [whenPart(entry, context), repeatPart(entry)];
  const habit = entry.template_type === 'habit';
  if (habit) parts.push(habitPart(entry, context));
  else if (entry.frequency !== null && !parts[1]) parts.push(`<span>Repeats <b dir="auto">${esc(entry.frequency)}</b></span>`);
  const place = asObject(entry.details).place;
  if (typeof place === 'string' && place) parts.push(`<span>At <b dir="auto">${esc(place)}</b></span>`);
  parts.push(tagList(entry.tags, context.tag, entry.id));
  parts.push(stamp('Created', entry.created_at, context));
  if (entry.updated_at !== null) parts.push(stamp('Updated', entry.updated_at, context));
  return `<div class="meta">${parts.join('')}</div>`;
}

// A note's body, clamped to its first lines (the form shows it whole): only its start is in the page.
function body(entry) {
  const text = asObject(entry.details).body;
  return typeof text === 'string' && text ? `<p class="body" dir="auto">${esc(text.slice(0, 1200))}</p>` : '';
}

// A note orvanta-sync wrote about a conflict names the entry it concerns: a button opens it.
function conflictLink(entry) {
  const named = asObject(entry.details).entry;
  if (entry.template_type !== 'note' || typeof named !== 'string' || !entry.title.startsWith('Sync conflict: ')) return '';
  return `<p class="conflict-link"><button class="link" data-action="open-entry" data-entry="${esc(named)}" tabindex="-1">Open the entry it names</button></p>`;
}

function render(entry, context) {
  const done = isDone(entry);
  const task = entry.template_type === 'task';
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, context) : '';
  const description = descriptionPart(entry);
  const marks = `${task ? '' : ' plain'}${done ? ' is-done' : ''}${isOverdue(entry, context) ? ' is-overdue' : ''}`;
  return `<li class="entry${marks}" data-id="${esc(entry.id)}" tabindex="-1">${task ? doneControl(entry, context) : ''}<div class="entry-main">${titleHeading(entry, 2, done)}${badge(entry.template_type)}${description}${body(entry)}${conflictLink(entry)}${meta(entry, context)}</div><div class="entry-actions">${oneClick}${editButtons(entry, context)}</div></li>`;
}

// What the list shows instead of rows: no entries at all, or none that match.
function empty(total, context) {
  return total === 0
    ? `<p class="empty">No entries yet. <button class="link" data-action="new"${context.readOnly ? ' disabled' : ''}>Create the first one</button>, or type one in the line above.</p>`
    : '<p class="empty">No entry matches these filters. <button class="link" data-action="clear-filters">Show all entries</button>.</p>';
}

export const view = {
  name: 'list',
  title: 'Entries',
  filters: ['type', 'tag', 'q', 'hideDone', 'sort'],
  rows: (entries) => entries,
  render,
  estimate: 110, // px, a row's height before it is measured
  className: 'entries',
  empty,
  count: (rows, { all, filtered }) => (filtered ? `${rows.length} of ${all.length} ${entryWord(all.length)}` : `${all.length} ${entryWord(all.length)}`),
};
