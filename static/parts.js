// The pieces of HTML the views share: escaping, an entry's title, template badge and controls.
// Every text that comes from an entry goes through esc(). Controls carry data-action (and a tag's
// button data-tag); app.js handles them by delegation. `context` is what every row of a render
// shares: { today, tag (the tag filter), readOnly }. With readOnly every control that would change
// an entry is disabled.
import { checkins, isDone, templateLabel } from './templates.js';

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(value) {
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

const range = document.createRange();

// The element an HTML text makes, parsed in this document.
export function toElement(html) {
  return range.createContextualFragment(html).firstElementChild;
}

export function titleOf(entry) {
  return entry.title || 'Untitled';
}

export function badge(type) {
  const known = ['task', 'habit', 'event', 'note'].includes(type) ? type : 'other';
  return `<span class="badge badge-${known}">${esc(templateLabel(type))}</span>`;
}

const disabled = (context) => (context.readOnly ? ' disabled' : '');

export function doneControl(entry, context) {
  const checked = isDone(entry) ? ' checked' : '';
  return `<input type="checkbox" class="done" data-action="done"${checked}${disabled(context)} aria-label="Done: ${esc(titleOf(entry))}">`;
}

export function checkinButton(entry, context) {
  const pressed = checkins(entry).includes(context.today);
  return `<button class="checkin" data-action="checkin" aria-pressed="${pressed}"${disabled(context)} aria-label="Check in today: ${esc(titleOf(entry))}">Check in today</button>`;
}

export function editButtons(entry, context) {
  const title = esc(titleOf(entry));
  const off = disabled(context);
  return `<button data-action="edit" aria-haspopup="dialog"${off} aria-label="Edit: ${title}">Edit</button><button class="danger-quiet" data-action="delete" aria-haspopup="dialog"${off} aria-label="Delete: ${title}">Delete</button>`;
}

export function tagList(tags, active) {
  if (tags.length === 0) return '';
  const buttons = tags.map(
    (tag) => `<button data-action="tag" data-tag="${esc(tag)}" aria-pressed="${tag === active}">#${esc(tag)}</button>`,
  );
  return `<div class="tags" role="group" aria-label="Tags">${buttons.join('')}</div>`;
}
