// The list view: every entry that matches the filters, newest first, one row each with its
// template, tags, frequency, date, place, a note's body, and created and updated times.
import { formatTimestamp } from './dates.js';
import { filterEntries } from './query.js';
import { asObject, isDone } from './templates.js';
import { badge, checkinButton, doneControl, editButtons, esc, tagList, titleOf } from './parts.js';

export const title = 'Entries';
export const estimate = 130; // px, a row's height before it is measured

export function rows(entries, state) {
  return filterEntries(entries, state);
}

function time(text) {
  return `<time datetime="${esc(text)}">${esc(formatTimestamp(text))}</time>`;
}

// One short fact about the entry: a muted label, then the value.
function fact(label, value) {
  return `<span>${label} ${value}</span>`;
}

function meta(entry) {
  const parts = [];
  if (entry.event_date !== null) {
    parts.push(fact(entry.template_type === 'task' ? 'Due' : 'On', time(entry.event_date)));
  }
  if (entry.frequency !== null) parts.push(fact('Repeats', `<b>${esc(entry.frequency)}</b>`));
  const place = asObject(entry.details).place;
  if (typeof place === 'string' && place) parts.push(fact('At', `<b>${esc(place)}</b>`));
  parts.push(fact('Created', time(entry.created_at)));
  if (entry.updated_at !== null) parts.push(fact('Updated', time(entry.updated_at)));
  return `<p class="meta">${parts.join('')}</p>`;
}

function body(entry) {
  const text = asObject(entry.details).body;
  return typeof text === 'string' && text ? `<p class="body">${esc(text)}</p>` : '';
}

export function render(entry, context) {
  const done = isDone(entry);
  const task = entry.template_type === 'task';
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, context) : '';
  const description = entry.description ? `<p class="description">${esc(entry.description)}</p>` : '';
  return `<li class="entry${task ? '' : ' plain'}${done ? ' is-done' : ''}" data-id="${esc(entry.id)}">${task ? doneControl(entry, context) : ''}<div class="entry-main"><h2 class="entry-title">${esc(titleOf(entry))}${done ? '<span class="visually-hidden"> (done)</span>' : ''}</h2>${badge(entry.template_type)}${description}${body(entry)}${tagList(entry.tags, context.tag)}${meta(entry)}</div><div class="entry-actions">${oneClick}${editButtons(entry, context)}</div></li>`;
}

// What the list shows instead of rows: no entries at all, or none that match.
export function empty(total, context) {
  return total === 0
    ? `<p class="empty">No entries yet. <button class="link" data-action="new"${context.readOnly ? ' disabled' : ''}>Create the first one</button>.</p>`
    : '<p class="empty">No entry matches these filters. <button class="link" data-action="clear-filters">Show all entries</button>.</p>';
}
