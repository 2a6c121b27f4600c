// The pieces of HTML the views share: escaping, an entry's title, template badge, date and
// controls. Every text that comes from an entry goes through esc() and stands in an element with
// dir="auto", so that a title in a right-to-left script reads as written. Controls carry
// data-action (and a tag's button data-tag, a habit's day data-day); app.js handles them by
// delegation, a view's own through its actions (views.js). Rows are focusable (tabindex -1; the windowed list makes one of them the list's
// single tab stop) and so are their controls only through the arrow keys (keyboard.js).
// `context` is what every row of a render shares: { now, today, tomorrow, tag (the tag filter),
// readOnly, weekStart }. With readOnly every control that would change an entry is disabled.
// Long texts are clamped: a description to three lines with "more", tags to the first few with
// "+N"; what the person opened stays open (by entry) while the page is open.
import { weekdayName } from './dates.js';
import { repeatOf, whenText } from './due.js';
import { repeatText } from './repeats.js';
import { checkinCounts, isDone, templateLabel } from './templates.js';
import { planOf } from './habits.js';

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
// repeating task's box ticks off the occurrence due (the task stays open, due at the next one);
// the box of a later occurrence (`later`, its day) is there to be refused with words.
export function doneControl(entry, context, later = null) {
  const checked = isDone(entry) && !later ? ' checked' : '';
  const repeat = repeatOf(entry) && !isDone(entry) ? ' data-repeat="1"' : '';
  const future = later ? ` data-later="${later}"` : '';
  return `<label class="done-box"><input type="checkbox" class="done" data-action="done"${checked}${repeat}${future}${disabled(context)} tabindex="-1" aria-label="Done: ${esc(titleOf(entry))}${later ? ` (a later repeat)` : ''}"></label>`;
}

// "Check in today", pressed once today's check-ins reach the target; with a target above one a
// day it counts them ("3/8").
export function checkinButton(entry, context) {
  const { unit, target } = planOf(entry);
  const count = checkinCounts(entry).get(context.today) ?? 0;
  const counting = unit === 'day' && target > 1;
  const pressed = counting ? count >= target : count > 0;
  const tally = counting ? ` <span class="tally">${count}/${target}</span>` : '';
  const name = counting ? `Check in today, ${count} of ${target}` : 'Check in today';
  return `<button class="checkin${counting ? ' counting' : ''}" data-action="checkin" aria-pressed="${pressed}"${disabled(context)} tabindex="-1" aria-label="${name}: ${esc(titleOf(entry))}">Check in today${tally}</button>`;
}

// Edit and Delete, each named with the entry's title.
export function editButtons(entry, context) {
  const title = esc(titleOf(entry));
  const off = disabled(context);
  return `<button class="icon icon-edit" data-action="edit" aria-haspopup="dialog"${off} tabindex="-1" aria-label="Edit: ${title}">Edit</button><button class="icon icon-delete danger-quiet" data-action="delete" aria-haspopup="dialog"${off} tabindex="-1" aria-label="Delete: ${title}">Delete</button>`;
}

// What the person opened of a long text: "description:ID", "tags:ID".
const opened = new Set();

export function toggleOpened(what, id) {
  const key = `${what}:${id}`;
  if (opened.has(key)) opened.delete(key);
  else opened.add(key);
  return opened.has(key);
}

const TAGS_SHOWN = 6;

// A row's tags, each a button that filters by it; past the first few (the one filtered by among
// them), "+N" shows the others.
export function tagList(tags, active, id = null) {
  if (tags.length === 0) return '';
  const all = id !== null && opened.has(`tags:${id}`);
  let shown = tags;
  if (!all && tags.length > TAGS_SHOWN + 1) {
    shown = tags.slice(0, TAGS_SHOWN);
    if (active && !shown.includes(active) && tags.includes(active)) shown = [...shown.slice(0, -1), active];
  }
  const buttons = shown.map(
    (tag) =>
      `<button data-action="tag" data-tag="${esc(tag)}" aria-pressed="${tag === active}" tabindex="-1" dir="auto" aria-label="Filter by tag ${esc(tag)}">#${esc(tag)}</button>`,
  );
  if (shown.length < tags.length) {
    buttons.push(`<button class="more-tags" data-action="more" data-more="tags" aria-expanded="false" tabindex="-1" aria-label="Show ${tags.length - shown.length} more tags">+${tags.length - shown.length}</button>`);
  } else if (all) {
    buttons.push('<button class="more-tags" data-action="more" data-more="tags" aria-expanded="true" tabindex="-1">Fewer</button>');
  }
  return `<span class="tags">${buttons.join('')}</span>`;
}

// A text longer than this, or of more lines, is clamped to three lines with "more"; clamped, only
// its start is in the page.
const CLAMP_CHARS = 240;
const CLAMP_LINES = 3;
const CLAMPED_TEXT = 1200;

export function descriptionPart(entry) {
  const text = entry.description;
  if (!text) return '';
  const long = text.length > CLAMP_CHARS || text.split('\n', CLAMP_LINES + 1).length > CLAMP_LINES;
  if (!long) return `<p class="description" dir="auto">${esc(text)}</p>`;
  const open = opened.has(`description:${entry.id}`);
  const shown = open ? text : text.slice(0, CLAMPED_TEXT);
  const button = `<button class="link more" data-action="more" data-more="description" aria-expanded="${open}" tabindex="-1">${open ? 'less' : 'more'}</button>`;
  return `<p class="description${open ? '' : ' clamped'}" dir="auto">${esc(shown)}</p>${button}`;
}

// An entry's date in words, marked when it needs attention: "Overdue" (in words, not by colour
// alone), "Today", "Tomorrow". Tasks read "Due …".
export function whenPart(entry, context) {
  const when = whenText(entry, context);
  if (!when) return '';
  const task = entry.template_type === 'task';
  const time = `<time datetime="${esc(entry.event_date)}">${esc(when.text)}</time>`;
  if (when.kind === 'overdue') return `<span class="when-part overdue"><strong>Overdue</strong> · <span class="due-word">due </span>${time}</span>`;
  const mark = when.kind ? ` ${when.kind}` : '';
  return `<span class="when-part${mark}">${task ? 'Due ' : ''}${time}</span>`;
}

export function repeatPart(entry) {
  const repeat = repeatOf(entry);
  return repeat ? `<span class="repeat-part">${esc(repeatText(repeat, weekdayName))}</span>` : '';
}
