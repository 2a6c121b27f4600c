// What the person asked to see, kept in the URL (?view=agenda&type=task&tag=home&q=milk&hide_done=1
// &sort=due, and a view's own parameters, such as the month view's &month=2030-01&day=2030-01-16),
// the filtering of entries by it and the list's order. The views and what each keeps come from
// views.js. The search matches every word against an entry's search text (store.searchText), made
// once per copy of an entry. No DOM here.
import { dueOf, standingOn } from './due.js';
import { searchText } from './store.js';
import { TEMPLATES, isDone } from './templates.js';
import { DEFAULT_VIEW, VIEWS, viewNamed } from './views.js';

// The filters a view may keep, as they stand in the state; 'sort' is the list's order.
export const FILTERS = ['type', 'tag', 'q', 'hideDone', 'sort'];
// The list's orders: what needs doing first (the overdue, then today's, then the others newest
// first), the server's (newest first), by due date, by title.
const SORTS = { '': 'Overdue and today first', newest: 'Newest first', due: 'Due date', title: 'Title' };

export function readView(search) {
  const params = new URLSearchParams(search);
  const view = params.get('view');
  const sort = params.get('sort') ?? '';
  const state = {
    view: viewNamed(view) ? view : DEFAULT_VIEW.name,
    type: params.get('type') ?? '',
    tag: params.get('tag') ?? '',
    q: params.get('q') ?? '',
    hideDone: params.get('hide_done') === '1',
    sort: Object.hasOwn(SORTS, sort) ? sort : '',
  };
  for (const { params: own = {} } of VIEWS) {
    for (const [key, read] of Object.entries(own)) state[key] = read(params.get(key) ?? '');
  }
  return state;
}

export function writeView(state) {
  const params = new URLSearchParams();
  if (state.view !== DEFAULT_VIEW.name) params.set('view', state.view);
  if (state.type) params.set('type', state.type);
  if (state.tag) params.set('tag', state.tag);
  if (state.q) params.set('q', state.q);
  if (state.hideDone) params.set('hide_done', '1');
  if (state.sort) params.set('sort', state.sort);
  for (const key of Object.keys(viewNamed(state.view)?.params ?? {})) if (state[key]) params.set(key, state[key]);
  const text = params.toString();
  return text ? `?${text}` : '';
}

// The filters set of those in `kept` (a view's), as they narrow the entries; the order is none.
function setFilters(state, kept) {
  return {
    type: kept.includes('type') ? state.type : '',
    tag: kept.includes('tag') ? state.tag : '',
    q: kept.includes('q') ? state.q.trim() : '',
    hideDone: kept.includes('hideDone') && state.hideDone,
  };
}

export function isFiltered(state, kept = FILTERS) {
  return filterCount(state, kept) > 0;
}

// How many of the filters in `kept` are set (the phone's Filter button shows it).
export function filterCount(state, kept = FILTERS) {
  return Object.values(setFilters(state, kept)).filter(Boolean).length;
}

// The entries that match the filters in `kept`, in their order. Every word of the search must
// occur in the title, description, tags or a text of details a template shows (a note's body, a
// place), in any case.
export function filterEntries(entries, state, kept = FILTERS) {
  const { type, tag, q, hideDone } = setFilters(state, kept);
  if (!(type || tag || q || hideDone)) return entries;
  const terms = q.toLocaleLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((entry) => {
    if (type && entry.template_type !== type) return false;
    if (tag && !entry.tags.includes(tag)) return false;
    if (hideDone && isDone(entry)) return false;
    if (terms.length === 0) return true;
    const text = searchText(entry);
    return terms.every((term) => text.includes(term));
  });
}

let collator = null; // made when first needed: making it costs more than a sort

function compareText() {
  collator ??= new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
  return collator.compare;
}

// The entries in the order asked for: by default the overdue ones (the longest overdue first),
// then those of today not done (by time; a repeating event by its occurrence today), then the
// others as the server has them (a task done today keeps the place it had, so that a row ticked
// off stays where it is; see due.js standingOn); "newest" the
// server's order (newest first); by due date (soonest first, the overdue ones so at the top;
// entries without a date after them); or by title in the person's language (untitled last).
// Equal ones keep the server's order. `context` says what today and now are.
export function sortEntries(entries, sort, context) {
  if (sort === 'newest') return entries;
  if (!sort) {
    const standing = standingOn(context);
    const overdue = [];
    const todays = [];
    const rest = [];
    for (const entry of entries) {
      const found = standing(entry);
      if (found) (found.where === 'overdue' ? overdue : todays).push({ entry, time: found.time });
      else rest.push(entry);
    }
    if (overdue.length + todays.length === 0) return entries;
    const byTime = (list) => list.sort((a, b) => a.time - b.time).map((item) => item.entry);
    return [...byTime(overdue), ...byTime(todays), ...rest];
  }
  const order = Array.from(entries, (_, i) => i);
  if (sort === 'due') {
    const times = entries.map((entry) => dueOf(entry)?.time ?? Infinity);
    order.sort((a, b) => times[a] - times[b] || a - b);
  } else {
    const compare = compareText();
    order.sort((a, b) => {
      const [x, y] = [entries[a].title, entries[b].title];
      return (x === '') - (y === '') || compare(x, y) || a - b;
    });
  }
  return order.map((i) => entries[i]);
}

export function allTags(entries) {
  const tags = new Set();
  for (const entry of entries) for (const tag of entry.tags) tags.add(tag);
  return [...tags].sort(compareText());
}

export function allTypes(entries) {
  const types = new Set(Object.keys(TEMPLATES));
  for (const entry of entries) types.add(entry.template_type);
  return [...types];
}
