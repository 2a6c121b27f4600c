// The views as HTML text. Every text that comes from an entry goes through esc(). Each entry's item
// carries data-id and its controls data-action; app.js handles them by delegation and puts the
// focus back on the same control after a new render. The views stand in no form, so their buttons
// need no type.
import {
  checkins,
  dateOfDay,
  dayKey,
  formatDay,
  formatMonth,
  formatWeekday,
  formatLongDay,
  formatTime,
  formatTimestamp,
  habitWeeks,
  isDone,
  templateLabel,
  agendaGroups,
  asObject,
} from './entries.js';

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(value) {
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function time(text) {
  return `<time datetime="${esc(text)}">${esc(formatTimestamp(text))}</time>`;
}

function badge(type) {
  const known = ['task', 'habit', 'event', 'note'].includes(type) ? type : 'other';
  return `<span class="badge badge-${known}">${esc(templateLabel(type))}</span>`;
}

function titleOf(entry) {
  return entry.title || 'Untitled';
}

function doneControl(entry) {
  const checked = isDone(entry) ? ' checked' : '';
  return `<input type="checkbox" class="done" data-action="done"${checked} aria-label="Done: ${esc(titleOf(entry))}">`;
}

function checkinButton(entry, today) {
  const pressed = checkins(entry).includes(today);
  return `<button class="checkin" data-action="checkin" aria-pressed="${pressed}" aria-label="Check in today: ${esc(titleOf(entry))}">Check in today</button>`;
}

function editButtons(entry) {
  const title = esc(titleOf(entry));
  return `<button data-action="edit" aria-haspopup="dialog" aria-label="Edit: ${title}">Edit</button><button class="danger-quiet" data-action="delete" aria-haspopup="dialog" aria-label="Delete: ${title}">Delete</button>`;
}

function tagList(tags, active) {
  if (tags.length === 0) return '';
  const buttons = tags.map(
    (tag) =>
      `<button data-action="tag" aria-pressed="${tag === active}">#${esc(tag)}</button>`,
  );
  return `<div class="tags" role="group" aria-label="Tags">${buttons.join('')}</div>`;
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

function entryItem(entry, today, activeTag) {
  const done = isDone(entry);
  const task = entry.template_type === 'task';
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, today) : '';
  const description = entry.description ? `<p class="description">${esc(entry.description)}</p>` : '';
  return `<li class="entry${task ? '' : ' plain'}${done ? ' is-done' : ''}" data-id="${esc(entry.id)}">${task ? doneControl(entry) : ''}<div class="entry-main"><h2 class="entry-title">${esc(titleOf(entry))}${done ? '<span class="visually-hidden"> (done)</span>' : ''}</h2>${badge(entry.template_type)}${description}${body(entry)}${tagList(entry.tags, activeTag)}${meta(entry)}</div><div class="entry-actions">${oneClick}${editButtons(entry)}</div></li>`;
}

// What the list shows instead of entries: none at all, or none that match.
export function emptyList(total) {
  return total === 0
    ? '<p class="empty">No entries yet. <button class="link" data-action="new">Create the first one</button>.</p>'
    : '<p class="empty">No entry matches these filters. <button class="link" data-action="clear-filters">Show all entries</button>.</p>';
}

// An entry's list item. The text is kept for as long as the page holds that entry object (a reload
// brings new ones), so that typing a search does not build the same texts again.
const items = new WeakMap();

export function listItem(entry, today, activeTag) {
  const key = `${today}\u0000${activeTag}`;
  const cached = items.get(entry);
  if (cached?.key === key) return cached.html;
  const html = entryItem(entry, today, activeTag);
  items.set(entry, { key, html });
  return html;
}

export function agendaView(entries, now, weekStart) {
  const groups = agendaGroups(entries, now, weekStart);
  if (groups.length === 0) {
    return '<p class="empty">Nothing with a date. Events and tasks with a due date appear here.</p>';
  }
  const today = dayKey(now);
  return groups
    .map((group) => {
      const items = group.items.map(({ entry, date }) => {
        const day = group.key === 'today' ? '' : `<span>${esc(formatDay(date))}</span>`;
        const lead = entry.template_type === 'task' ? doneControl(entry) : '';
        const place = asObject(entry.details).place;
        const where = typeof place === 'string' && place ? ` <span class="place">at ${esc(place)}</span>` : '';
        const oneClick = entry.template_type === 'habit' ? checkinButton(entry, today) : '';
        return `<li class="agenda-item${isDone(entry) ? ' is-done' : ''}" data-id="${esc(entry.id)}"><time class="when" datetime="${esc(entry.event_date)}">${day}<span>${esc(formatTime(date))}</span></time>${lead}<div class="entry-main"><h3 class="entry-title">${esc(titleOf(entry))}</h3>${badge(entry.template_type)}${where}</div><div class="entry-actions">${oneClick}${editButtons(entry)}</div></li>`;
      });
      return `<section class="agenda-group" aria-labelledby="agenda-${group.key}"><h2 id="agenda-${group.key}">${group.label}</h2><ul class="agenda">${items.join('')}</ul></section>`;
    })
    .join('');
}

function habitGrid(entry, now, weekStart, weeks, today) {
  const { columns, count, last } = habitWeeks(entry, now, weekStart, weeks);
  const lastText = last ? `, last on ${formatLongDay(dateOfDay(last))}` : '';
  const summary = `${count} check-in${count === 1 ? '' : 's'} in the last ${weeks} weeks${lastText}`;
  const weekdays = columns[0].map((day) => `<span>${esc(formatWeekday(day.date))}</span>`).join('');
  const cells = columns
    .map((days, w) => {
      // A month's name stands over the first week that starts in it.
      const month = days[0].date.getMonth();
      const starts = w === 0 ? columns[1][0].date.getMonth() === month : columns[w - 1][0].date.getMonth() !== month;
      const label = starts ? esc(formatMonth(days[0].date)) : '';
      return `<div class="week"><span class="month">${label}</span>${days
        .map((day) => {
          const state = day.future ? 'future' : day.checked ? 'checked' : 'missed';
          const mark = day.key === today ? ' today' : '';
          const text = `${formatLongDay(day.date)}: ${day.future ? 'to come' : day.checked ? 'checked in' : 'no check-in'}`;
          return `<span class="day ${state}${mark}" title="${esc(text)}"></span>`;
        })
        .join('')}</div>`;
    })
    .join('');
  return `<p class="summary">${esc(summary)}.</p><div class="grid" role="img" aria-label="${esc(summary)}"><div class="week weekdays"><span class="month"></span>${weekdays}</div>${cells}</div><p class="legend" aria-hidden="true"><span class="day checked"></span> checked in <span class="day missed"></span> no check-in <span class="day today"></span> today</p>`;
}

export function habitsView(entries, now, weekStart) {
  const habits = entries.filter((entry) => entry.template_type === 'habit');
  if (habits.length === 0) {
    return '<p class="empty">No habits yet. <button class="link" data-action="new" data-template="habit">Start one</button>.</p>';
  }
  const today = dayKey(now);
  const items = habits.map((entry) => {
    const frequency = entry.frequency ? ` <span class="place">${esc(entry.frequency)}</span>` : '';
    return `<li class="habit" data-id="${esc(entry.id)}"><div class="habit-head"><div class="entry-main"><h2 class="entry-title">${esc(titleOf(entry))}</h2>${frequency}</div><div class="entry-actions">${checkinButton(entry, today)}${editButtons(entry)}</div></div>${habitGrid(entry, now, weekStart, 8, today)}</li>`;
  });
  return `<ul class="habits">${items.join('')}</ul>`;
}
