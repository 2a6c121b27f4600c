// The page: wires the parts together. It keeps the view the person asked for in the URL, renders
// the current view (views.js names them and says what each one shows) into a windowed list
// (windowed.js), or lets it draw its own area, whenever the store changes, and turns the person's
// clicks and keys (keyboard.js) into changes (sync.js for the server, undo.js for what can be taken
// back, form.js for the entry form, quick-add-line.js for the quick-add line); a view's own
// controls go to its actions. What it shows is the server's copy of every entry (store.js) with
// the changes on their way applied.
import { listText } from './api.js';
import { openCheckinDay } from './checkin-dialog.js';
import { now, today } from './clock.js';
import { dateOfDay, firstDayOfWeek, formatDateTime, formatDay, formatLongDay } from './dates.js';
import { dayContext, repeatOf, whenText } from './due.js';
import { applyEdits, checkIn, complete, markDone } from './edits.js';
import { focusSearch, showFilters, useFilters } from './filters.js';
import { openForm } from './form.js';
import { planOf } from './habits.js';
import { openShortcuts, useKeyboard } from './keyboard.js';
import * as messages from './messages.js';
import { toElement, toggleOpened } from './parts.js';
import { filterEntries, isFiltered, readView, sortEntries, writeView } from './query.js';
import { focusQuickAdd } from './quick-add-line.js';
import * as store from './store.js';
import { connection, load, onConnection, refreshSoon } from './sync.js';
import { checkinCounts, isDone, templateLabel } from './templates.js';
import { changeWithUndo, deleteLater, sendDeletesNow } from './undo.js';
import { DEFAULT_VIEW, VIEWS, viewNamed } from './views.js';
import { WindowedList, morph } from './windowed.js';

const $ = (id) => document.getElementById(id);
const viewElement = $('view');
const confirmDialog = $('confirm-dialog');
const narrow = matchMedia('(max-width: 40rem)');
let weekStart = null; // the locale's first weekday, asked for when a view first needs it

let state = readView(location.search);
let hasList = false; // a list was read (from the server or the service worker's cache)
const currentView = () => viewNamed(state.view);

// ---- Rendering

// What every row of a render shares. The same object is kept while nothing in it changes (the
// time counts by the minute), so that rows whose entry did not change keep their elements; a
// row the person opened or paged (redraw) makes a new one.
let sharedContext = null;
let shownVersion = 0; // moves when what the rows show changes beyond the entries and the state

function context() {
  const time = now();
  const minute = Math.floor(time.getTime() / 60000);
  const readOnly = !connection.online;
  if (sharedContext?.minute !== minute || sharedContext.tag !== state.tag || sharedContext.readOnly !== readOnly) {
    sharedContext = {
      ...dayContext(time),
      minute,
      tag: state.tag,
      readOnly,
      get weekStart() {
        return (weekStart ??= firstDayOfWeek());
      },
    };
  }
  return sharedContext;
}

// One windowed list per view, made when first shown; each keeps its rows' heights, and a row's
// key function.
const windows = new Map();

function windowFor(view) {
  if (!windows.has(view)) {
    const element = document.createElement('ul');
    element.className = view.className;
    const list = new WindowedList({
      element,
      estimate: view.estimate,
      render: (item) => toElement(view.render(item, sharedContext)),
    });
    windows.set(view, { list, key: view.key ? (row) => view.key(row, store.keyOf) : store.keyOf });
  }
  return windows.get(view);
}

// What the view's filters keep of the entries, in its order, made again only when the entries or
// those filters changed (or, for the order of what is overdue and today's, the minute): the same
// list object until then.
let matchCache = { key: null, entries: null };

function matching(view = currentView()) {
  const sorted = view.filters.includes('sort');
  const minute = sorted && !state.sort ? context().minute : '';
  const key = [store.version, minute, ...view.filters.map((filter) => `${filter}=${state[filter]}`)].join('\u0000');
  if (matchCache.key !== key) {
    const kept = filterEntries(store.list(), state, view.filters);
    matchCache = { key, entries: sorted ? sortEntries(kept, state.sort, context()) : kept };
  }
  return matchCache.entries;
}

// The rows of the current view, computed again only when the entries, the filters, the view's own
// parameters or the minute changed.
let rowsCache = { key: null, rows: null };

function currentRows(view, ctx) {
  const own = Object.keys(view.params ?? {}).map((key) => state[key]);
  const key = [store.version, shownVersion, view.name, state.type, state.tag, state.q, state.hideDone, state.sort, ...own, ctx.minute].join('\u0000');
  if (rowsCache.key !== key) rowsCache = { key, rows: view.rows(matching(view), state, ctx) };
  return rowsCache.rows;
}

let shownWindow = null;

function showWindow(windowed, ...before) {
  const same = shownWindow === windowed && windowed && viewElement.lastElementChild === windowed.element && viewElement.childElementCount === before.length + 1;
  if (same) {
    before.forEach((element, i) => morph(viewElement.children[i], element));
    return;
  }
  shownWindow?.deactivate();
  shownWindow = windowed;
  if (windowed) {
    viewElement.replaceChildren(...before, windowed.element);
    windowed.activate();
  }
}

function showInstead(html) {
  showWindow(null);
  viewElement.innerHTML = html;
}

// A view's own HTML in its area, patched in place when the area shows the same kind already.
function showPage(html) {
  const fresh = toElement(html);
  const shown = viewElement.firstElementChild;
  if (!shownWindow && shown && shown.className === fresh.className && viewElement.childElementCount === 1) morph(shown, fresh);
  else {
    showWindow(null);
    viewElement.replaceChildren(fresh);
  }
}

function showTitle(view, ctx) {
  const title = typeof view.title === 'function' ? view.title(state, ctx) : view.title;
  document.title = view === DEFAULT_VIEW ? 'Orvanta' : `${title} · Orvanta`;
  $('view-title').textContent = title;
  viewElement.dataset.view = state.view;
  for (const link of document.querySelectorAll('nav a')) {
    if (link.dataset.view === state.view) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
    link.href = writeView({ ...state, view: link.dataset.view }) || '?';
  }
}

function render() {
  const ctx = context();
  const view = currentView();
  showTitle(view, ctx);
  showFilters(state);
  $('new-entry').disabled = !connection.online;

  if (!hasList) {
    $('count').textContent = '';
    showInstead(
      '<p class="empty">The entries could not be loaded. <button type="button" class="link" data-action="retry">Try again</button>.</p>',
    );
    return;
  }
  if (view.draw?.(page, ctx)) {
    $('count').textContent = '';
    return;
  }
  const rows = currentRows(view, ctx);
  const all = store.list();
  $('count').textContent = view.count?.(rows, { all, filtered: isFiltered(state, view.filters) }) ?? '';
  const head = view.head?.(state, ctx, matching(view)) ?? '';
  if (rows.length === 0) return showInstead(head + view.empty(all.length, ctx, state));
  const { list, key } = windowFor(view);
  list.set(rows, key, ctx);
  if (head) showWindow(list, toElement(head));
  else showWindow(list);
}

// What a view's own code may use of the page (see views.js).
const page = {
  root: viewElement,
  state: () => state,
  setState: (change) => setState(change),
  context,
  entries: () => matching(),
  narrow: () => narrow.matches,
  showPage,
  redraw,
};

// The rows drawn again with what the person opened or paged, the entries and the state being the
// same.
function redraw() {
  sharedContext = null;
  shownVersion++;
  render();
}

// A view that draws its own area on some screens is drawn anew when the screen's width class
// changes.
narrow.addEventListener('change', () => {
  if (currentView().draw) {
    showWindow(null);
    viewElement.replaceChildren();
    render();
  }
});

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
// What is overdue, today and tomorrow moves with the clock: the rows follow each minute.
setInterval(() => {
  if (hasList && Math.floor(now().getTime() / 60000) !== sharedContext?.minute) scheduleRender();
}, 15000);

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
  if (change.view === undefined && change.month === undefined && change.day === undefined) announceResults();
}

// The count of what the filters keep, said to screen readers once the person pauses.
let announceTimer = 0;

function announceResults() {
  clearTimeout(announceTimer);
  announceTimer = setTimeout(() => {
    const text = $('count').textContent || (currentView().allShown ?? '');
    if (text) messages.announce(`${text}.`.replace(/\.\.$/, '.'));
  }, 500);
}

addEventListener('popstate', () => {
  state = readView(location.search);
  showFilters(state, { values: true });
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

useFilters((change, options) => setState(change, options));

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

const rowOf = (id) => () => viewElement.querySelector(`li[data-id="${CSS.escape(id)}"]:not(.cell-entry)`);
const quoted = (entry) => `“${entry.title || 'Untitled'}”`;

function askToDelete(id, control) {
  const entry = store.shown(id);
  if (!entry || !connection.online) return;
  $('confirm-text').textContent = `${quoted(entry)} (${templateLabel(entry.template_type)}) will be removed. You can undo this for a few seconds.`;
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

// A later occurrence of a repeat is not ticked off: the one due comes first.
function refuseLater(id, day, box) {
  box.checked = false;
  const entry = store.shown(id);
  if (!entry) return;
  const due = whenText(entry, context());
  const later = formatDay(dateOfDay(day), now());
  messages.show(`change:${id}`, `${quoted(entry)} on ${later} is a later repeat, not due yet: tick off the one due${due ? ` (${due.text})` : ''} first.`, { anchor: rowOf(id) });
}

// A task marked done (or not); a repeating one ticked off moves to its next occurrence.
function setDone(id, done) {
  const entry = store.shown(id);
  if (!entry || !connection.online) return;
  if (done && repeatOf(entry) && !isDone(entry) && entry.event_date !== null) {
    const edits = [complete(entry.event_date, now())];
    const next = whenText(applyEdits(entry, edits).entry, context());
    changeWithUndo(id, edits, `${quoted(entry)} done; next due ${next?.text ?? 'later'}.`, rowOf(id));
  } else {
    changeWithUndo(id, [markDone(done, now())], `${quoted(entry)} marked ${done ? 'done' : 'not done'}.`, rowOf(id));
  }
}

// A habit checked in on `day` (today unless another is named), or no longer. A habit that asks
// for several check-ins a day gets one more, until the day is full; a press then clears it.
// `clear` clears the day whatever it holds (a long press, the context menu).
function toggleCheckIn(id, day = today(), { clear = false } = {}) {
  const entry = store.shown(id);
  if (!entry || !connection.online) return;
  const count = checkinCounts(entry).get(day) ?? 0;
  const { unit, target } = planOf(entry);
  const counting = unit === 'day' && target > 1;
  const which = day === today() ? 'today' : formatLongDay(dateOfDay(day));
  let edit;
  let text;
  if (clear || (counting ? count >= target : count > 0)) {
    if (count === 0) return;
    edit = checkIn(day, false);
    text = `${quoted(entry)} no longer checked in for ${which}.`;
  } else if (counting) {
    edit = checkIn(day, true, target);
    text = `${quoted(entry)} checked in for ${which}: ${count + 1} of ${target}.`;
  } else {
    edit = checkIn(day, true);
    text = `${quoted(entry)} checked in for ${which}.`;
  }
  changeWithUndo(id, [edit], text, rowOf(id));
}

function edit(id) {
  const entry = store.shown(id);
  if (entry && connection.online) openForm(entry);
}

// The controls every view's rows share; a view's own are its actions (views.js).
const ACTIONS = {
  edit: (control, id) => edit(id),
  // A button that opens an entry (a month cell's, a conflict note's): its form; while changes are
  // off, a month cell's day instead.
  'open-entry': (control) => {
    const cell = control.closest('.month-day');
    if (!connection.online && cell) cell.querySelector('.day-open')?.click();
    else if (store.shown(control.dataset.entry)) edit(control.dataset.entry);
    else messages.show('open-entry', 'The entry this note names is no longer in the list.', { anchor: control });
  },
  delete: (control, id) => askToDelete(id, control),
  checkin: (control, id) => toggleCheckIn(id, control.dataset.day),
  // "Another day…": a habit's check-ins of any past day, through a date picker.
  'checkin-day': (control, id) => openCheckinDay(id, rowOf(id)),
  // A long description or a long row of tags, shown in full or shortened again.
  more: (control, id) => {
    const open = toggleOpened(control.dataset.more, id);
    redraw();
    messages.announce(open ? 'Shown in full.' : 'Shortened.');
  },
  tag: (control) => setState({ tag: state.tag === control.dataset.tag ? '' : control.dataset.tag }),
  'clear-filters': () => {
    setState({ type: '', tag: '', q: '', hideDone: false });
    showFilters(state, { values: true });
  },
  new: (control) => openForm(null, control.dataset.template),
  retry: () => retry(),
};

viewElement.addEventListener('click', (event) => {
  const control = event.target.closest('[data-action]');
  if (!control || control.disabled) return;
  const { action } = control.dataset;
  const own = currentView().actions;
  if (own && Object.hasOwn(own, action)) own[action](control, page);
  else if (Object.hasOwn(ACTIONS, action)) ACTIONS[action](control, control.closest('li[data-id]')?.dataset.id);
});

viewElement.addEventListener('change', (event) => {
  if (event.target.dataset.action !== 'done') return;
  const id = event.target.closest('li[data-id]').dataset.id;
  if (event.target.dataset.later) refuseLater(id, event.target.dataset.later, event.target);
  else setDone(id, event.target.checked);
});

// A long press on a phone, or the context menu, on a habit's day clears it.
viewElement.addEventListener('contextmenu', (event) => {
  const control = event.target.closest?.('[data-action="checkin"]');
  if (!control || control.disabled) return;
  event.preventDefault();
  toggleCheckIn(control.closest('li[data-id]').dataset.id, control.dataset.day || today(), { clear: true });
});

viewElement.addEventListener('keydown', (event) => currentView().keydown?.(event, page));

// New entry, on the day the view has open (the month's).
function newEntry() {
  if (connection.online) openForm(null, state.type, { day: currentView().openDay?.(state) ?? null });
}

$('new-entry').addEventListener('click', newEntry);
$('shortcuts-open').addEventListener('click', openShortcuts);

$('entry-form').addEventListener('saved', (event) => {
  if (event.detail.id) messages.clear(`change:${event.detail.id}`);
});

useKeyboard({
  list: () => (shownWindow && viewElement.contains(shownWindow.element) ? shownWindow : null),
  rowRoot: () => viewElement,
  newEntry,
  focusSearch,
  focusQuickAdd,
  toggle: (row) => {
    const entry = store.shown(row.dataset.id);
    const later = row.querySelector('[data-later]');
    if (later) refuseLater(row.dataset.id, later.dataset.later, later);
    else if (entry?.template_type === 'task') setDone(entry.id, !isDone(entry));
    else if (entry?.template_type === 'habit') toggleCheckIn(entry.id);
  },
  edit: (row) => edit(row.dataset.id),
  remove: (row) => askToDelete(row.dataset.id, row),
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
        for (const view of VIEWS) view.prepare?.(entries[next]);
      }
    }
    if (next < entries.length) requestIdleCallback(slice);
  };
  requestIdleCallback(slice);
}

async function start() {
  showFilters(state, { values: true });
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
