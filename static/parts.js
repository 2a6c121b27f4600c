// The pieces of HTML the views share: escaping, an entry's title, template badge, date and
// controls. Every text that comes from an entry goes through esc() and stands in an element with
// dir="auto", so that a title in a right-to-left script reads as written. Controls carry
// data-action (and a tag's button data-tag, a habit's day data-day); app.js handles them by
// delegation, a view's own through its actions (views.js). Rows are focusable (tabindex -1; the windowed list makes one of them the list's
// single tab stop) and so are their controls only through the arrow keys (keyboard.js).
// `context` is what every row of a render shares: { now, today, tomorrow, tag (the tag filter),
// readOnly, weekStart }. With readOnly every control that would change an entry is disabled.
import { repeatOf, repeatText, whenText } from './due.js';
import { checkins, isDone, templateLabel } from './templates.js';

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(value) {
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

let range = null; // made at the first use, so that the views load where there is no document

// The element an HTML text makes, parsed in this document.
export function toElement(html) {
  range ??= document.createRange();
  return range.createContextualFragment(html).firstElementChild;
}

// "entry" or "entries", for a count.
export function entryWord(count) {
  return count === 1 ? 'entry' : 'entries';
}

export function titleOf(entry) {
  return entry.title || 'Untitled';
}

// A row's title as a heading of `level`, with "(done)" for screen readers.
export function titleHeading(entry, level, done = isDone(entry)) {
  const hidden = done ? '<span class="visually-hidden"> (done)</span>' : '';
  return `<h${level} class="entry-title" dir="auto">${esc(titleOf(entry))}${hidden}</h${level}>`;
}

export function badge(type) {
  const known = ['task', 'habit', 'event', 'note'].includes(type) ? type : 'other';
  return `<span class="badge badge-${known}">${esc(templateLabel(type))}</span>`;
}

const disabled = (context) => (context.readOnly ? ' disabled' : '');

// A task's box, in a label as large as a finger (the label's box is the touch target). A
// repeating task's box ticks off the occurrence due (the task stays open, due at the next one).
export function doneControl(entry, context) {
  const checked = isDone(entry) ? ' checked' : '';
  const repeat = repeatOf(entry) && !isDone(entry) ? ' data-repeat="1"' : '';
  return `<label class="done-box"><input type="checkbox" class="done" data-action="done"${checked}${repeat}${disabled(context)} tabindex="-1" aria-label="Done: ${esc(titleOf(entry))}"></label>`;
}

export function checkinButton(entry, context) {
  const pressed = checkins(entry).includes(context.today);
  return `<button class="checkin" data-action="checkin" aria-pressed="${pressed}"${disabled(context)} tabindex="-1" aria-label="Check in today: ${esc(titleOf(entry))}">Check in today</button>`;
}

// Edit and Delete: words on a wide screen, icons on a phone (app.css), named either way.
export function editButtons(entry, context) {
  const title = esc(titleOf(entry));
  const off = disabled(context);
  return `<button class="icon icon-edit" data-action="edit" aria-haspopup="dialog"${off} tabindex="-1" aria-label="Edit: ${title}">Edit</button><button class="icon icon-delete danger-quiet" data-action="delete" aria-haspopup="dialog"${off} tabindex="-1" aria-label="Delete: ${title}">Delete</button>`;
}

export function tagList(tags, active) {
  if (tags.length === 0) return '';
  const buttons = tags.map(
    (tag) =>
      `<button data-action="tag" data-tag="${esc(tag)}" aria-pressed="${tag === active}" tabindex="-1" dir="auto" aria-label="Filter by tag ${esc(tag)}">#${esc(tag)}</button>`,
  );
  return `<span class="tags">${buttons.join('')}</span>`;
}

// An entry's date in words, marked when it needs attention: "Overdue" (in words, not by colour
// alone), "Today", "Tomorrow". Tasks read "Due …".
export function whenPart(entry, context) {
  const when = whenText(entry, context);
  if (!when) return '';
  const task = entry.template_type === 'task';
  const time = `<time datetime="${esc(entry.event_date)}">${esc(when.text)}</time>`;
  if (when.kind === 'overdue') return `<span class="when-part overdue"><strong>Overdue</strong> · due ${time}</span>`;
  const mark = when.kind ? ` ${when.kind}` : '';
  return `<span class="when-part${mark}">${task ? 'Due ' : ''}${time}</span>`;
}

export function repeatPart(entry) {
  const repeat = repeatOf(entry);
  return repeat ? `<span class="repeat-part">${repeatText(repeat)}</span>` : '';
}
