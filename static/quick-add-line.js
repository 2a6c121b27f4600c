// The quick-add line at the top of the views: what it understood of the line so far is shown
// beneath it (quick-add.js reads it), Enter creates the entry, Escape empties the line. Off while
// the server cannot be reached, as every change is.
import { now } from './clock.js';
import { formatDay, formatDayTime } from './dates.js';
import { announce, clear, show } from './messages.js';
import { entryFromQuickAdd, parseQuickAdd } from './quick-add.js';
import { connection, create, onConnection } from './sync.js';
import { templateLabel } from './templates.js';

const form = document.getElementById('quick-add');
const input = document.getElementById('quick-add-text');
const preview = document.getElementById('quick-add-preview');
// While a line is being created the person may type the next one and press Enter again: that
// text is kept, and that Enter creates it once the first is done.
let busy = false;
let again = false;

// What the line would create, in words: "Task “Dentist”, due Fri, Jan 18, 3:00 PM, #health".
export function describe(parsed, time = now()) {
  const parts = [`${templateLabel(parsed.template)} “${parsed.title}”`];
  if (parsed.day) {
    const date = new Date(parsed.day);
    if (parsed.time) date.setHours(parsed.time[0], parsed.time[1]);
    const when = parsed.time ? formatDayTime(date, time) : `${formatDay(date, time)}, all day`;
    parts.push(parsed.template === 'task' ? `due ${when}` : when);
  }
  if (parsed.tags.length) parts.push(parsed.tags.map((tag) => `#${tag}`).join(' '));
  return parts.join(', ');
}

function read() {
  return parseQuickAdd(input.value, { now: now() });
}

function showPreview() {
  const text = input.value.trim();
  const parsed = text ? read() : null;
  preview.textContent = parsed ? (parsed.title ? `Enter creates: ${describe(parsed)}` : 'Type a title as well.') : '';
  preview.hidden = !parsed;
}

function showState() {
  input.disabled = !connection.online;
}

input.addEventListener('input', showPreview);
input.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && input.value) {
    event.preventDefault();
    input.value = '';
    showPreview();
  }
});

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (busy) {
    again = true;
    return;
  }
  const text = input.value;
  const parsed = read();
  if (!parsed.title || !connection.online) return;
  busy = true;
  input.setAttribute('aria-busy', 'true');
  try {
    await create(entryFromQuickAdd(parsed));
    announce(`Created ${describe(parsed)}.`);
    clear('quick-add');
    if (input.value === text) input.value = '';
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
