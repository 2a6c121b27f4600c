// The page: holds the entries as the server last listed them and the view read from the URL, and
// reloads the list from the server after every change, so what it shows is what the server holds.
import { ApiError, createEntry, deleteEntry, listEntries, updateEntry } from './api.js';
import {
  TEMPLATES,
  allTags,
  allTypes,
  dayKey,
  editedDetails,
  filterEntries,
  firstDayOfWeek,
  localInputValue,
  newDetails,
  parseTags,
  readView,
  template,
  templateLabel,
  timestampFromInput,
  toggledCheckin,
  toggledDone,
  writeView,
} from './entries.js';
import { agendaView, emptyList, habitsView, listItem } from './render.js';

const $ = (id) => document.getElementById(id);
const view = $('view');
const filters = $('filters');
const dialog = $('entry-dialog');
const form = $('entry-form');
const confirmDialog = $('confirm-dialog');
const weekStart = firstDayOfWeek();

let entries = [];
let loaded = false;
let state = readView(location.search);
let editing = null; // the entry the form edits; null while it creates one
let initialDate = ''; // the date field's value when the form opened
let saving = false;
const busy = new Set(); // ids of entries with a one-click change on its way

// ---- Loading and rendering

// Reloads the list. On failure the page keeps what it showed (re-rendered, so that a checkbox the
// person flipped goes back) and says so unless `quiet`, when the caller reports the failure. Only
// the answer to the latest reload is shown: an earlier one may arrive after it.
let loads = 0;

async function load({ quiet = false } = {}) {
  const number = ++loads;
  try {
    const list = await listEntries();
    if (number !== loads) return;
    entries = list;
    keyEntries();
    loaded = true;
    render();
  } catch (error) {
    if (number !== loads) return;
    render();
    if (!quiet) showAlert(error.message);
  }
}

const TITLES = { list: 'Entries', agenda: 'Agenda', habits: 'Habits' };

// Each render is timed as the user-timing measure "render" (only the last one is kept).
function render() {
  const started = performance.now();
  draw();
  performance.clearMeasures('render');
  performance.measure('render', { start: started });
}

function draw() {
  renders++;
  const focus = focusedControl();
  document.title = state.view === 'list' ? 'Orvanta' : `${TITLES[state.view]} · Orvanta`;
  $('view-title').textContent = TITLES[state.view];
  for (const link of document.querySelectorAll('nav a')) {
    if (link.dataset.view === state.view) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
    link.href = writeView({ ...state, view: link.dataset.view }) || '?';
  }
  filters.hidden = state.view === 'habits';
  fillOptions($('filter-type'), allTypes(entries), state.type, 'All templates', templateLabel);
  fillOptions($('filter-tag'), allTags(entries), state.tag, 'All tags', (tag) => tag);

  if (!loaded) {
    view.innerHTML =
      '<p class="empty">The entries could not be loaded. <button type="button" class="link" data-action="retry">Try again</button>.</p>';
    $('count').textContent = '';
    return restoreFocus(focus);
  }
  const now = new Date();
  if (state.view === 'habits') {
    view.innerHTML = habitsView(entries, now, weekStart);
    $('count').textContent = '';
    return restoreFocus(focus);
  }
  const shown = filterEntries(entries, state);
  const filtered = shown.length !== entries.length;
  if (state.view === 'agenda') {
    view.innerHTML = agendaView(shown, now, weekStart);
    $('count').textContent = filtered ? 'Filtered: only the matching entries are shown.' : '';
  } else {
    renderList(shown, now);
    const noun = entries.length === 1 ? 'entry' : 'entries';
    $('count').textContent = filtered
      ? `${shown.length} of ${entries.length} ${noun}`
      : `${entries.length} ${noun}`;
  }
  restoreFocus(focus);
}

// The list keeps the element of every entry whose item text has not changed, so that a search or a
// reload after a change builds only what is new. Items are keyed by id and, since two entries may
// share an id, by the count of that id so far in the list as loaded.
let itemKeys = new Map(); // entry -> key, for the entries as loaded
let listElements = new Map(); // key -> { html, element }
const range = document.createRange();

function keyEntries() {
  const seen = new Map();
  itemKeys = new Map();
  for (const entry of entries) {
    const count = (seen.get(entry.id) ?? 0) + 1;
    seen.set(entry.id, count);
    itemKeys.set(entry, `${entry.id}/${count}`);
  }
}

// At most this many items are built by a render; the rest follow in one task after the next frame,
// so that a long list shows its first entries at once. A new render drops what an earlier one
// still had to build.
const FIRST_ITEMS = 100;
let renders = 0;

function renderList(shown, now) {
  if (shown.length === 0) {
    view.innerHTML = emptyList(entries.length);
    return;
  }
  // Entries that are only filtered out keep their elements for when they come back.
  const keys = new Set(itemKeys.values());
  for (const key of listElements.keys()) if (!keys.has(key)) listElements.delete(key);
  let list = view.firstElementChild;
  if (!list?.matches('ul.entries')) {
    list = document.createElement('ul');
    list.className = 'entries';
    view.replaceChildren(list);
  }
  const build = { run: renders, shown, today: dayKey(now), tag: state.tag };
  const { elements, next } = buildItems(build, 0, FIRST_ITEMS);
  const current = [...list.children];
  if (current.length !== elements.length || current.some((element, i) => elements[i] !== element)) {
    list.replaceChildren(...elements);
  }
  buildRest(build, list, next);
}

function buildRest(build, list, start) {
  if (start >= build.shown.length) return;
  // After the next frame, which shows the first entries.
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (build.run === renders) list.append(...buildItems(build, start, Infinity).elements);
    }),
  );
}

// The elements of the shown entries from `start` on, until `limit` of them had to be made.
function buildItems({ shown, today, tag }, start, limit) {
  const items = [];
  const missing = [];
  let next = start;
  for (; next < shown.length && missing.length < limit; next++) {
    const item = { key: itemKeys.get(shown[next]), html: listItem(shown[next], today, tag) };
    if (listElements.get(item.key)?.html !== item.html) missing.push(item);
    items.push(item);
  }
  // Parsed in this document's own context: nodes parsed elsewhere (a template) must be adopted.
  const made = range.createContextualFragment(missing.map(({ html }) => html).join('')).children;
  missing.forEach(({ key, html }, i) => listElements.set(key, { html, element: made[i] }));
  return { elements: items.map(({ key }) => listElements.get(key).element), next };
}

// Options for a filter: the given values, plus the current one when no entry has it (so a
// bookmarked filter is still shown). Rebuilt only when they change, so an open select stays open.
function fillOptions(select, values, current, allText, label) {
  const list = current && !values.includes(current) ? [...values, current] : values;
  const signature = list.join('\u0000');
  if (select.dataset.signature !== signature) {
    select.dataset.signature = signature;
    select.replaceChildren(new Option(allText, ''), ...list.map((value) => new Option(label(value), value)));
  }
  select.value = current;
}

// Rendering replaces the controls; the focus goes back to the same control of the same entry, or,
// when that entry is gone, to the entry that took its place.
function focusedControl() {
  const element = document.activeElement;
  if (!element || !view.contains(element)) return null;
  const item = element.closest('li[data-id]');
  return {
    key: controlKey(element),
    id: item?.dataset.id,
    index: [...view.querySelectorAll('li[data-id]')].indexOf(item),
  };
}

// A tag's button shows the tag after a "#".
const tagOf = (button) => button.textContent.slice(1);

function controlKey(control) {
  return `${control.dataset.action}/${control.dataset.action === 'tag' ? tagOf(control) : ''}`;
}

function restoreFocus(focus) {
  if (!focus) return;
  const items = [...view.querySelectorAll('li[data-id]')];
  const item = items.find((candidate) => candidate.dataset.id === focus.id);
  const same = item && [...item.querySelectorAll('[data-action]')].find((control) => controlKey(control) === focus.key);
  if (same) return same.focus();
  const next = items[Math.min(focus.index, items.length - 1)];
  const control = next?.querySelector('[data-action]') ?? view.querySelector('[data-action]');
  if (control) control.focus();
  else $('main').focus();
}

// ---- The view in the URL

function setState(change, { push = false } = {}) {
  state = { ...state, ...change };
  const url = `${location.pathname}${writeView(state)}`;
  if (push) history.pushState(null, '', url);
  else history.replaceState(null, '', url);
  render();
}

function showStateInFilters() {
  $('filter-q').value = state.q;
  $('filter-hide-done').checked = state.hideDone;
}

addEventListener('popstate', () => {
  state = readView(location.search);
  showStateInFilters();
  render();
});

for (const link of document.querySelectorAll('nav a')) {
  link.addEventListener('click', (event) => {
    if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    event.preventDefault();
    if (state.view !== link.dataset.view) setState({ view: link.dataset.view }, { push: true });
  });
}

filters.addEventListener('submit', (event) => event.preventDefault());
$('filter-type').addEventListener('change', (event) => setState({ type: event.target.value }));
$('filter-tag').addEventListener('change', (event) => setState({ tag: event.target.value }));
$('filter-q').addEventListener('input', (event) => setState({ q: event.target.value }));
$('filter-hide-done').addEventListener('change', (event) => setState({ hideDone: event.target.checked }));

// ---- Messages

function showAlert(text) {
  $('alert-text').textContent = text;
  $('alert').hidden = false;
}

function hideAlert() {
  $('alert').hidden = true;
}

function announce(text) {
  $('status').textContent = text;
}

$('alert-close').addEventListener('click', hideAlert);

// ---- The entry form

function chosenTemplate() {
  return editing ? editing.template_type : form.elements.template.value;
}

function showFields() {
  const type = chosenTemplate();
  const { fields, date } = template(type);
  for (const element of form.querySelectorAll('[data-field]')) {
    const name = element.dataset.field;
    element.hidden = !fields.includes(name) || (name === 'done' && !editing);
  }
  $('f-date-label').textContent = date || 'Date';
  $('f-date').required = type === 'event';
}

function openForm(entry, type = 'task') {
  editing = entry;
  form.reset();
  $('form-error').hidden = true;
  $('template-field').hidden = entry !== null;
  if (entry) {
    const label = templateLabel(entry.template_type);
    $('form-title').textContent = `Edit ${TEMPLATES[entry.template_type] ? label.toLowerCase() : 'entry'}`;
    const details = entry.details !== null && typeof entry.details === 'object' ? entry.details : {};
    $('f-title').value = entry.title;
    $('f-description').value = entry.description;
    $('f-tags').value = entry.tags.join(', ');
    $('f-date').value = localInputValue(entry.event_date);
    $('f-frequency').value = entry.frequency ?? '';
    $('f-place').value = typeof details.place === 'string' ? details.place : '';
    $('f-body').value = typeof details.body === 'string' ? details.body : '';
    $('f-done').checked = details.done === true;
  } else {
    $('form-title').textContent = 'New entry';
    form.elements.template.value = TEMPLATES[type] ? type : 'task';
    $('f-frequency').value = 'daily';
  }
  initialDate = $('f-date').value;
  showFields();
  dialog.showModal();
  (entry ? $('f-title') : form.querySelector('input[name=template]:checked')).focus();
}

form.addEventListener('change', (event) => {
  if (event.target.name === 'template') {
    showFields();
    if (event.target.value === 'habit' && !$('f-frequency').value) $('f-frequency').value = 'daily';
  }
});

function formValues() {
  const type = chosenTemplate();
  const { fields } = template(type);
  const keep = (key) => (editing ? editing[key] : null);
  const dateValue = $('f-date').value;
  let eventDate = keep('event_date');
  if (fields.includes('date')) {
    // An untouched date keeps its original text, seconds and all.
    eventDate = editing && dateValue === initialDate ? editing.event_date : timestampFromInput(dateValue);
  }
  const frequency = fields.includes('frequency') ? $('f-frequency').value.trim() || null : keep('frequency');
  return {
    type,
    title: $('f-title').value,
    description: $('f-description').value,
    tags: parseTags($('f-tags').value),
    event_date: eventDate,
    frequency,
    place: $('f-place').value,
    body: $('f-body').value,
    done: $('f-done').checked,
  };
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (saving) return;
  const values = formValues();
  const fields = {
    title: values.title,
    description: values.description,
    tags: values.tags,
    frequency: values.frequency,
    event_date: values.event_date,
  };
  saving = true;
  $('form-save').setAttribute('aria-disabled', 'true');
  $('form-error').hidden = true;
  try {
    if (editing) {
      await updateEntry({ ...editing, ...fields, details: editedDetails(editing, values, new Date()) });
    } else {
      await createEntry({ template_type: values.type, ...fields, details: newDetails(values.type, values) });
    }
    saving = false;
    dialog.close();
    announce(`Saved “${values.title}”.`);
    hideAlert();
    await load();
  } catch (error) {
    if (!(error instanceof ApiError)) throw error;
    $('form-error').textContent = error.message;
    $('form-error').hidden = false;
    if (error.status === 404) load({ quiet: true });
  } finally {
    saving = false;
    $('form-save').removeAttribute('aria-disabled');
  }
});

$('form-cancel').addEventListener('click', () => dialog.close());
// Escape closes the form, but not while it waits for the server: the answer belongs in it.
dialog.addEventListener('cancel', (event) => {
  if (saving) event.preventDefault();
});

// ---- One-click changes and deletion

async function change(id, next, done) {
  const entry = entries.find((candidate) => candidate.id === id);
  if (!entry || busy.has(id)) return;
  busy.add(id);
  let failure = null;
  try {
    await updateEntry(next(entry));
    announce(done(entry));
  } catch (error) {
    failure = `“${entry.title}” was not changed. ${error.message}`;
  } finally {
    busy.delete(id);
    // Its element may show what the person clicked rather than what the server holds.
    listElements.delete(itemKeys.get(entry));
  }
  await load({ quiet: failure !== null });
  if (failure) showAlert(failure);
  else hideAlert();
}

function askToDelete(id) {
  const entry = entries.find((candidate) => candidate.id === id);
  if (!entry) return;
  $('confirm-text').textContent = `“${entry.title || 'Untitled'}” (${templateLabel(entry.template_type)}) will be removed for good.`;
  confirmDialog.returnValue = '';
  confirmDialog.showModal();
  confirmDialog.addEventListener(
    'close',
    async () => {
      if (confirmDialog.returnValue !== 'delete') return;
      let failure = null;
      try {
        await deleteEntry(id);
        announce(`Deleted “${entry.title}”.`);
      } catch (error) {
        failure = `“${entry.title}” was not deleted. ${error.message}`;
      }
      await load({ quiet: failure !== null });
      if (failure) showAlert(failure);
      else hideAlert();
    },
    { once: true },
  );
}

view.addEventListener('click', (event) => {
  const control = event.target.closest('[data-action]');
  if (!control) return;
  const { action } = control.dataset;
  const id = control.closest('li[data-id]')?.dataset.id;
  switch (action) {
    case 'edit': {
      const entry = entries.find((candidate) => candidate.id === id);
      if (entry) openForm(entry);
      break;
    }
    case 'delete':
      askToDelete(id);
      break;
    case 'checkin': {
      const today = dayKey(new Date());
      change(
        id,
        (entry) => toggledCheckin(entry, today),
        (entry) => `Check-in for today on “${entry.title}” changed.`,
      );
      break;
    }
    case 'tag':
      setState({ tag: state.tag === tagOf(control) ? '' : tagOf(control) });
      break;
    case 'clear-filters':
      setState({ type: '', tag: '', q: '', hideDone: false });
      showStateInFilters();
      break;
    case 'new':
      openForm(null, control.dataset.template);
      break;
    case 'retry':
      load();
      break;
  }
});

view.addEventListener('change', (event) => {
  if (event.target.dataset.action !== 'done') return;
  const now = new Date();
  change(
    event.target.closest('li[data-id]').dataset.id,
    (entry) => toggledDone(entry, now),
    (entry) => `“${entry.title}” marked ${event.target.checked ? 'done' : 'not done'}.`,
  );
});

$('new-entry').addEventListener('click', () => openForm(null, state.type));

// Another tab or client may have changed the entries while this one was hidden.
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && !dialog.open) load({ quiet: true });
});

showStateInFilters();
load();
