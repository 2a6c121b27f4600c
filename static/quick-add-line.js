// The quick-add line at the top of the views: what it understood of the line so far is shown
// beneath it (quick-add.js reads it), in words and as chips: the template (a choice) and each part
// read, which a press removes, its words going back into the title. Enter creates the entry,
// Escape empties the line. Off while the server cannot be reached, as every change is.
import { now } from './clock.js';
import { formatDay, formatDayTime, formatTime, weekdayName } from './dates.js';
import { dueOf, occurrenceText } from './due.js';
import { announce, clear, show } from './messages.js';
import { TEMPLATE_WORDS, entryFromQuickAdd, parseQuickAdd } from './quick-add.js';
import { readRepeat, repeatText } from './repeats.js';
import { connection, create, onConnection } from './sync.js';
import { templateLabel } from './templates.js';

const form = document.getElementById('quick-add');
const input = document.getElementById('quick-add-text');
const read = document.getElementById('quick-add-read');
const preview = document.getElementById('quick-add-preview');
const chips = document.getElementById('quick-add-chips');
// While a line is being created the person may type the next one and press Enter again: that
// text is kept, and that Enter creates it once the first is done.
let busy = false;
let again = false;
// The parts the person removed (their keys) and the template chosen, until the line is emptied.
let ignore = new Set();
let chosen = null;

// When the line's entry is, in words: "Fri, Jan 18, 3:00 PM", "Fri, Jan 18, all day", a range.
function whenWords(entry, time) {
  const due = dueOf(entry);
  if (!due) return null;
  if (due.end) return occurrenceText(due, { now: time, today: '', tomorrow: '' });
  return due.allDay ? `${formatDay(due.date, time)}, all day` : formatDayTime(due.date, time);
}

// What the line would create, in words: "Task “Dentist”, due Fri, Jan 18, 3:00 PM, #health".
export function describe(parsed, time = now()) {
  const entry = entryFromQuickAdd(parsed);
  const parts = [`${templateLabel(parsed.template)} “${parsed.title}”`];
  const when = whenWords(entry, time);
  if (when) parts.push(parsed.template === 'task' ? `due ${when}` : when);
  const rule = readRepeat(entry.details?.repeat);
  if (rule) parts.push(repeatText(rule, weekdayName).toLowerCase());
  if (parsed.template === 'habit' && parsed.frequency) parts.push(parsed.frequency);
  if (parsed.tags.length) parts.push(parsed.tags.map((tag) => `#${tag}`).join(' '));
  return parts.join(', ');
}

function parse() {
  return parseQuickAdd(input.value, { now: now(), ignore, template: chosen });
}

// A part's chip text: the day, the time (or range), the tag, the repeat.
function chipText(part, parsed, entry, time) {
  const due = dueOf(entry);
  switch (part.kind) {
    case 'day':
      return due ? formatDay(due.date, time) : part.text;
    case 'time':
      if (!due || due.allDay) return part.text;
      return due.end ? `${formatTime(due.date)} – ${formatTime(due.end)}${due.last !== due.day ? ' (next day)' : ''}` : formatTime(due.date);
    case 'repeat': {
      const rule = readRepeat(entry.details?.repeat);
      return rule ? repeatText(rule, weekdayName) : parsed.frequency ? `${parsed.frequency[0].toUpperCase()}${parsed.frequency.slice(1)}` : part.text;
    }
    default:
      return part.text;
  }
}

function chip(text, part) {
  const element = document.createElement('span');
  element.className = `chip chip-${part.kind}`;
  const label = document.createElement('span');
  label.textContent = text;
  label.dir = 'auto';
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'chip-remove';
  remove.dataset.key = part.key;
  remove.textContent = '×';
  remove.setAttribute('aria-label', `Remove ${text} (“${part.text}”): its words go back into the title`);
  element.append(label, remove);
  return element;
}

// The template chip: a choice, which replaces the guess.
function templateChip(parsed) {
  const element = document.createElement('label');
  element.className = 'chip chip-template';
  const select = document.createElement('select');
  select.id = 'quick-add-template';
  select.setAttribute('aria-label', 'Create as');
  select.append(...TEMPLATE_WORDS.map((word) => new Option(templateLabel(word), word)));
  select.value = parsed.template;
  element.append(select);
  return element;
}

function showPreview() {
  const text = input.value.trim();
  if (!text) {
    ignore = new Set();
    chosen = null;
  }
  const parsed = text ? parse() : null;
  read.hidden = !parsed;
  if (!parsed) {
    preview.textContent = '';
    chips.replaceChildren();
    return;
  }
  const time = now();
  preview.textContent = parsed.title ? `Enter creates: ${describe(parsed, time)}` : 'Type a title as well.';
  const entry = entryFromQuickAdd(parsed);
  const focused = chips.contains(document.activeElement) ? document.activeElement : null;
  chips.replaceChildren(templateChip(parsed), ...parsed.parts.filter((part) => part.kind !== 'template').map((part) => chip(chipText(part, parsed, entry, time), part)));
  if (focused?.id === 'quick-add-template') document.getElementById('quick-add-template').focus();
}

function showState() {
  input.disabled = !connection.online;
}

export function focusQuickAdd() {
  if (input.disabled) return;
  input.focus();
  input.select();
}

input.addEventListener('input', showPreview);
input.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && input.value) {
    event.preventDefault();
    input.value = '';
    showPreview();
  }
});

chips.addEventListener('click', (event) => {
  const remove = event.target.closest('.chip-remove');
  if (!remove) return;
  ignore.add(remove.dataset.key);
  showPreview();
  announce(`Removed; the title is now “${parse().title}”.`);
  input.focus();
});

chips.addEventListener('change', (event) => {
  if (event.target.id !== 'quick-add-template') return;
  chosen = event.target.value;
  showPreview();
});

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (busy) {
    again = true;
    return;
  }
  const text = input.value;
  const parsed = parse();
  if (!parsed.title || !connection.online) return;
  busy = true;
  input.setAttribute('aria-busy', 'true');
  try {
    await create(entryFromQuickAdd(parsed));
    announce(`Created ${describe(parsed)}.`);
    clear('quick-add');
    if (input.value === text) input.value = '';
    ignore = new Set();
    chosen = null;
    showPreview();
  } catch (error) {
    again = false;
    if (!(error instanceof Error) || error.status === undefined) throw error;
    show('quick-add', `Nothing was created. ${error.message}`, { anchor: input });
  } finally {
    busy = false;
    input.removeAttribute('aria-busy');
    if (again) {
      again = false;
      form.requestSubmit();
    }
  }
});

onConnection(showState);
showState();
