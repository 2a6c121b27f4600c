// The views as HTML text. Every text that comes from an entry goes through esc(). Controls carry
// data-action and data-id; app.js handles them by delegation and puts the focus back on the same
// control after a new render.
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
  return `<input type="checkbox" class="done" data-action="done" data-id="${esc(entry.id)}"${checked} aria-label="Done: ${esc(titleOf(entry))}">`;
}

function checkinButton(entry, today) {
  const pressed = checkins(entry).includes(today);
  return `<button type="button" class="checkin" data-action="checkin" data-id="${esc(entry.id)}" aria-pressed="${pressed}" aria-label="Check in today: ${esc(titleOf(entry))}">Check in today</button>`;
}

function editButtons(entry) {
  const id = esc(entry.id);
  const title = esc(titleOf(entry));
  return `<button type="button" data-action="edit" data-id="${id}" aria-haspopup="dialog" aria-label="Edit: ${title}">Edit</button><button type="button" class="danger-quiet" data-action="delete" data-id="${id}" aria-haspopup="dialog" aria-label="Delete: ${title}">Delete</button>`;
}

function tagList(tags, active) {
  if (tags.length === 0) return '';
  const items = tags.map((tag) => {
    const current = tag === active ? ' aria-pressed="true"' : ' aria-pressed="false"';
    return `<li><button type="button" class="tag" data-action="tag" data-tag="${esc(tag)}"${current}>#${esc(tag)}</button></li>`;
  });
  return `<ul class="tags" aria-label="Tags">${items.join('')}</ul>`;
}

function meta(entry) {
  const parts = [];
  if (entry.event_date !== null) {
    const label = entry.template_type === 'task' ? 'Due' : 'On';
    parts.push(`<span><span class="label">${label}</span> ${time(entry.event_date)}</span>`);
  }
  if (entry.frequency !== null) {
    parts.push(`<span><span class="label">Repeats</span> ${esc(entry.frequency)}</span>`);
  }
  const place = asObject(entry.details).place;
  if (typeof place === 'string' && place) {
    parts.push(`<span><span class="label">At</span> ${esc(place)}</span>`);
  }
  parts.push(`<span><span class="label">Created</span> ${time(entry.created_at)}</span>`);
  if (entry.updated_at !== null) {
    parts.push(`<span><span class="label">Updated</span> ${time(entry.updated_at)}</span>`);
  }
  return `<p class="meta">${parts.join('')}</p>`;
}

function body(entry) {
  const text = asObject(entry.details).body;
  return typeof text === 'string' && text ? `<p class="body">${esc(text)}</p>` : '';
}

function entryItem(entry, today, activeTag) {
  const done = isDone(entry);
  const lead =
    entry.template_type === 'task' ? doneControl(entry) : `<span class="lead" aria-hidden="true"></span>`;
  const oneClick = entry.template_type === 'habit' ? checkinButton(entry, today) : '';
  const description = entry.description ? `<p class="description">${esc(entry.description)}</p>` : '';
  return `<li class="entry${done ? ' is-done' : ''}" data-id="${esc(entry.id)}">${lead}<div class="entry-main"><h2 class="entry-title">${esc(titleOf(entry))}${done ? '<span class="visually-hidden"> (done)</span>' : ''}</h2>${badge(entry.template_type)}${description}${body(entry)}${tagList(entry.tags, activeTag)}${meta(entry)}</div><div class="entry-actions">${oneClick}${editButtons(entry)}</div></li>`;
}

export function listView(entries, total, state, now) {
  if (total === 0) {
    return '<p class="empty">No entries yet. <button type="button" class="link" data-action="new">Create the first one</button>.</p>';
  }
  if (entries.length === 0) {
    return '<p class="empty">No entry matches these filters. <button type="button" class="link" data-action="clear-filters">Show all entries</button>.</p>';
  }
  const today = dayKey(now);
  return `<ul class="entries">${entries.map((entry) => entryItem(entry, today, state.tag)).join('')}</ul>`;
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
    return '<p class="empty">No habits yet. <button type="button" class="link" data-action="new" data-template="habit">Start one</button>.</p>';
  }
  const today = dayKey(now);
  const items = habits.map((entry) => {
    const frequency = entry.frequency ? ` <span class="place">${esc(entry.frequency)}</span>` : '';
    return `<li class="habit" data-id="${esc(entry.id)}"><div class="habit-head"><div class="entry-main"><h2 class="entry-title">${esc(titleOf(entry))}</h2>${frequency}</div><div class="entry-actions">${checkinButton(entry, today)}${editButtons(entry)}</div></div>${habitGrid(entry, now, weekStart, 8, today)}</li>`;
  });
  return `<ul class="habits">${items.join('')}</ul>`;
}
