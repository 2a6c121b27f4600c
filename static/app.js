// The page: wires the parts together. It keeps the view the person asked for in the URL, renders
// the current view's rows (list-view.js, agenda-view.js, habits-view.js) into a windowed list
// (windowed.js) whenever the store changes, and turns the person's clicks into changes (sync.js
// for the server, undo.js for what can be taken back, form.js for the entry form). What it shows
// is the server's copy of every entry (store.js) with the changes on their way applied.
import { listText } from './api.js';
import * as agendaView from './agenda-view.js';
import { now, today } from './clock.js';
import { firstDayOfWeek, formatDateTime } from './dates.js';
import { checkIn, markDone } from './edits.js';
import { openForm } from './form.js';
import * as habitsView from './habits-view.js';
import * as listView from './list-view.js';
import * as messages from './messages.js';
import { toElement } from './parts.js';
import { allTags, allTypes, isFiltered, readView, writeView } from './query.js';
import * as store from './store.js';
import { connection, load, onConnection, refreshSoon } from './sync.js';
import { checkins, templateLabel } from './templates.js';
import { changeWithUndo, deleteLater, sendDeletesNow } from './undo.js';
import { WindowedList } from './windowed.js';

const $ = (id) => document.getElementById(id);
const viewElement = $('view');
const filters = $('filters');
const confirmDialog = $('confirm-dialog');
let weekStart = null; // the locale's first weekday, asked for when a view first needs it
const VIEWS = { list: listView, agenda: agendaView, habits: habitsView };

let state = readView(location.search);
let hasList = false; // a list was read (from the server or the service worker's cache)

// ---- Rendering

// What every row of a render shares. The same object is kept while nothing in it changes, so that
// rows whose entry did not change keep their elements.
let sharedContext = null;

function context() {
  const day = today();
  const readOnly = !connection.online;
  if (sharedContext?.today !== day || sharedContext.tag !== state.tag || sharedContext.readOnly !== readOnly) {
    sharedContext = {
      today: day,
      tag: state.tag,
      readOnly,
      now: now(),
      get weekStart() {
        return (weekStart ??= firstDayOfWeek());
      },
    };
  }
  return sharedContext;
}

// One windowed list per view, made when first shown; each keeps its rows' heights.
const windows = {};

function windowFor(name) {
  if (!windows[name]) {
    const element = document.createElement('ul');
    element.className = { list: 'entries', agenda: 'agenda', habits: 'habits' }[name];
    const view = VIEWS[name];
    windows[name] = new WindowedList({
      element,
      estimate: view.estimate,
      render: (item) => toElement(view.render(item, sharedContext)),
    });
  }
  return windows[name];
}

// The rows of the current view, computed again only when the entries or the filters changed.
let rowsCache = { key: null, rows: null };

function currentRows(ctx) {
  const key = `${store.version}\u0000${state.view}\u0000${state.type}\u0000${state.tag}\u0000${state.q}\u0000${state.hideDone}\u0000${ctx.today}`;
  if (rowsCache.key !== key) rowsCache = { key, rows: VIEWS[state.view].rows(store.list(), state, ctx) };
  return rowsCache.rows;
}

// The filters' options: the templates and tags of the entries, made again after the frame when
// entries came or went or changed their tags (store.listVersion), so that a first render is not
// held up by them. A filter's current value is always among its options.
let optionsVersion = -1;
let optionsQueued = false;
let options = { types: [], tags: [] };

function fillFilterOptions() {
  if (optionsVersion !== store.listVersion && !optionsQueued) {
    optionsQueued = true;
    requestAnimationFrame(() =>
      setTimeout(() => {
        optionsQueued = false;
        optionsVersion = store.listVersion;
        options = { types: allTypes(store.loaded()), tags: allTags(store.loaded()) };
        fillFilterOptions();
      }),
    );
  }
  fillOptions($('filter-type'), options.types, state.type, 'All templates', templateLabel);
  fillOptions($('filter-tag'), options.tags, state.tag, 'All tags', (tag) => tag);
}

// Options for a filter: the given values, plus the current one when no entry has it (so that a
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

let shownWindow = null;

function showWindow(windowed) {
  if (shownWindow === windowed) return;
  shownWindow?.deactivate();
  shownWindow = windowed;
  if (windowed) {
    viewElement.replaceChildren(windowed.element);
    windowed.activate();
  }
}

function showInstead(html) {
  showWindow(null);
  viewElement.innerHTML = html;
}

function render() {
  const view = VIEWS[state.view];
  document.title = state.view === 'list' ? 'Orvanta' : `${view.title} · Orvanta`;
  $('view-title').textContent = view.title;
  for (const link of document.querySelectorAll('nav a')) {
    if (link.dataset.view === state.view) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
    link.href = writeView({ ...state, view: link.dataset.view }) || '?';
  }
  filters.hidden = state.view === 'habits';
  fillFilterOptions();
  $('new-entry').disabled = !connection.online;

  if (!hasList) {
    $('count').textContent = '';
    showInstead(
      '<p class="empty">The entries could not be loaded. <button type="button" class="link" data-action="retry">Try again</button>.</p>',
    );
    return;
  }
  const ctx = context();
  const rows = currentRows(ctx);
  $('count').textContent = countText(rows);
  if (rows.length === 0) return showInstead(view.empty(store.list().length, ctx));
  const windowed = windowFor(state.view);
  windowed.set(rows, state.view === 'agenda' ? (row) => agendaView.keyOf(row, store.keyOf) : store.keyOf, ctx);
  showWindow(windowed);
}

function countText(rows) {
  const total = store.list().length;
  const noun = total === 1 ? 'entry' : 'entries';
  if (state.view === 'habits') return '';
  if (state.view === 'agenda') {
    const dated = rows.filter((row) => !row.heading).length;
    return isFiltered(state) ? `Filtered: ${dated} matching ${dated === 1 ? 'entry' : 'entries'} with a date.` : '';
  }
  return isFiltered(state) ? `${rows.length} of ${total} ${noun}` : `${total} ${noun}`;
}

// Renders once for a burst of store changes, before the next frame.
let renderQueued = false;

function scheduleRender() {
  if (renderQueued) return;
  renderQueued = true;
  queueMicrotask(() => {
    renderQueued = false;
    render();
  });
}

store.subscribe(scheduleRender);

// ---- The view in the URL

// The URL follows at once, except while the person types a search (a little later then, or as
// the page is hidden).
let urlTimer = 0;

function writeUrl(push = false) {
  clearTimeout(urlTimer);
  urlTimer = 0;
  const url = `${location.pathname}${writeView(state)}`;
  if (push) history.pushState(null, '', url);
  else if (url !== `${location.pathname}${location.search}`) history.replaceState(null, '', url);
}

function setState(change, { push = false, typing = false } = {}) {
  state = { ...state, ...change };
  if (typing) {
    clearTimeout(urlTimer);
    urlTimer = setTimeout(writeUrl, 300);
  } else {
    writeUrl(push);
  }
  render();
  if (change.view === undefined) announceResults();
}

// The count of what the filters keep, said to screen readers once the person pauses.
let announceTimer = 0;

function announceResults() {
  clearTimeout(announceTimer);
  announceTimer = setTimeout(() => {
    const text = $('count').textContent || (state.view === 'agenda' ? 'All entries with a date are shown.' : '');
    if (text) messages.announce(`${text}.`.replace(/\.\.$/, '.'));
  }, 500);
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
    if (state.view !== link.dataset.view) {
      setState({ view: link.dataset.view }, { push: true });
      scrollTo(0, 0);
    }
  });
}

filters.addEventListener('submit', (event) => event.preventDefault());
$('filter-type').addEventListener('change', (event) => setState({ type: event.target.value }));
$('filter-tag').addEventListener('change', (event) => setState({ tag: event.target.value }));
$('filter-q').addEventListener('input', (event) => setState({ q: event.target.value }, { typing: true }));
$('filter-hide-done').addEventListener('change', (event) => setState({ hideDone: event.target.checked }));

// ---- Reading the list, and the server being unreachable

// The page's list came from the service worker's cache, or a read found the server down: every
// change control is disabled (see the views' readOnly) and the page reads again every few
// seconds until the server answers.
let pollTimer = 0;

function showConnection() {
  clearTimeout(pollTimer);
  if (connection.online) {
    if (messages.isShown('offline')) {
      messages.clear('offline');
      messages.announce('The server answers again; changes are on.');
    }
  } else {
    const when = connection.loadedAt ? ` as loaded ${formatDateTime(connection.loadedAt)}` : '';
    const text = `The server cannot be reached. This is the list${when}; changes are off until the server answers again.`;
    if (!messages.isShown('offline')) messages.announce(text);
    messages.show('offline', text, {
      kind: 'offline',
      dismiss: false,
      actions: [{ label: 'Try again', run: () => (retry(), false) }],
    });
    pollTimer = setTimeout(retry, 5000);
  }
  scheduleRender();
}

onConnection(showConnection);

async function retry() {
  try {
    await load();
    hasList = true;
    messages.clear('load');
  } catch (error) {
    if (!hasList) messages.show('load', error.message);
    if (!connection.online) pollTimer = setTimeout(retry, 5000);
  }
  render();
}

// ---- One-click changes and deletion

const rowOf = (id) => () => viewElement.querySelector(`li[data-id="${CSS.escape(id)}"]`);

function markedText(entry, done) {
  return `“${entry.title || 'Untitled'}” marked ${done ? 'done' : 'not done'}.`;
}

function askToDelete(id, control) {
  const entry = store.shown(id);
  if (!entry) return;
  $('confirm-text').textContent = `“${entry.title || 'Untitled'}” (${templateLabel(entry.template_type)}) will be removed. You can undo this for a few seconds.`;
  confirmDialog.returnValue = '';
  confirmDialog.showModal();
  confirmDialog.addEventListener(
    'close',
    () => {
      if (confirmDialog.returnValue !== 'delete') return;
      const box = control.closest('li')?.getBoundingClientRect();
      deleteLater(entry, box ? { top: box.top, bottom: box.top } : null);
    },
    { once: true },
  );
}

viewElement.addEventListener('click', (event) => {
  const control = event.target.closest('[data-action]');
  if (!control || control.disabled) return;
  const { action } = control.dataset;
  const id = control.closest('li[data-id]')?.dataset.id;
  switch (action) {
    case 'edit': {
      const entry = store.shown(id);
      if (entry) openForm(entry);
      break;
    }
    case 'delete':
      askToDelete(id, control);
      break;
    case 'checkin': {
      const entry = store.shown(id);
      if (!entry) break;
      const day = today();
      const on = !checkins(entry).includes(day);
      const text = `“${entry.title || 'Untitled'}” ${on ? 'checked in for today' : 'no longer checked in for today'}.`;
      changeWithUndo(id, [checkIn(day, on)], text, rowOf(id));
      break;
    }
    case 'tag':
      setState({ tag: state.tag === control.dataset.tag ? '' : control.dataset.tag });
      break;
    case 'clear-filters':
      setState({ type: '', tag: '', q: '', hideDone: false });
      showStateInFilters();
      break;
    case 'new':
      openForm(null, control.dataset.template);
      break;
    case 'retry':
      retry();
      break;
  }
});

viewElement.addEventListener('change', (event) => {
  if (event.target.dataset.action !== 'done') return;
  const id = event.target.closest('li[data-id]').dataset.id;
  const entry = store.shown(id);
  if (!entry) return;
  const done = event.target.checked;
  changeWithUndo(id, [markDone(done, now())], markedText(entry, done), rowOf(id));
});

$('new-entry').addEventListener('click', () => openForm(null, state.type));

$('entry-form').addEventListener('saved', (event) => {
  if (event.detail.id) messages.clear(`change:${event.detail.id}`);
});

// ---- Export: the list exactly as the server sends it, as a file named after today.

$('export').addEventListener('click', async (event) => {
  try {
    const { text, fromCache } = await listText();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    link.download = `orvanta-entries-${today()}.json`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    messages.clear('export');
    messages.announce(fromCache ? 'Exported the list as last loaded (the server cannot be reached).' : 'Exported every entry.');
  } catch (error) {
    messages.show('export', `Nothing was exported. ${error.message}`, { anchor: event.target });
  }
});

// ---- The page coming and going

// Another tab or client may have changed the entries while this one was hidden; a page hidden
// (or closed) sends its deletes still on offer first.
function leaving() {
  if (urlTimer) writeUrl();
  sendDeletesNow();
}

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') leaving();
  else if (hasList) refreshSoon(0);
});
addEventListener('pagehide', leaving);

// What the first search and the first agenda need of every entry (its search text, its date),
// made ahead a slice at a time while the page is idle; whatever is not ready yet is made when
// asked for.
function prepareAhead() {
  const entries = store.list();
  let next = 0;
  const slice = (deadline) => {
    while (next < entries.length && deadline.timeRemaining() > 2) {
      const end = Math.min(next + 250, entries.length);
      for (; next < end; next++) {
        store.searchText(entries[next]);
        agendaView.prepare(entries[next]);
      }
    }
    if (next < entries.length) requestIdleCallback(slice);
  };
  requestIdleCallback(slice);
}

async function start() {
  showStateInFilters();
  try {
    await load();
    hasList = true;
  } catch (error) {
    messages.show('load', error.message);
  }
  render();
  if (hasList) prepareAhead();
  if ('serviceWorker' in navigator) {
    const register = () => navigator.serviceWorker.register('sw.js').catch(() => {});
    if (document.readyState === 'complete') register();
    else addEventListener('load', register, { once: true });
  }
}

start();
