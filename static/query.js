// What the person asked to see, kept in the URL (?view=agenda&type=task&tag=home&q=milk&hide_done=1
// &sort=due, and for the month view &month=2030-01&day=2030-01-16), the filtering of entries by it
// and the list's order. The search matches every word against an entry's search text
// (store.searchText), made once per copy of an entry. No DOM here.
import { dueOf, isOverdue } from './due.js';
import { isDayKey } from './dates.js';
import { searchText } from './store.js';
import { TEMPLATES, isDone } from './templates.js';

export const VIEWS = ['list', 'agenda', 'month', 'habits'];
// The list's orders: what needs doing first (the overdue, then today's, then the others newest
// first), the server's (newest first), by due date, by title.
const SORTS = { '': 'Overdue and today first', newest: 'Newest first', due: 'Due date', title: 'Title' };

export function readView(search) {
  const params = new URLSearchParams(search);
  const view = params.get('view');
  const sort = params.get('sort') ?? '';
  const month = params.get('month') ?? '';
  const day = params.get('day') ?? '';
  return {
    view: VIEWS.includes(view) ? view : 'list',
    type: params.get('type') ?? '',
    tag: params.get('tag') ?? '',
    q: params.get('q') ?? '',
    hideDone: params.get('hide_done') === '1',
    sort: Object.hasOwn(SORTS, sort) ? sort : '',
    month: /^\d{4}-(0[1-9]|1[0-2])$/.test(month) ? month : '',
    day: isDayKey(day) ? day : '',
  };
}

export function writeView(state) {
  const params = new URLSearchParams();
  if (state.view !== 'list') params.set('view', state.view);
  if (state.type) params.set('type', state.type);
  if (state.tag) params.set('tag', state.tag);
  if (state.q) params.set('q', state.q);
  if (state.hideDone) params.set('hide_done', '1');
  if (state.sort) params.set('sort', state.sort);
  if (state.view === 'month' && state.month) params.set('month', state.month);
  if (state.view === 'month' && state.day) params.set('day', state.day);
  const text = params.toString();
  return text ? `?${text}` : '';
}

export function isFiltered(state) {
  return Boolean(state.type || state.tag || state.q.trim() || state.hideDone);
}

// How many filters are set (the phone's Filter button shows it).
export function filterCount(state) {
  return [state.type, state.tag, state.q.trim(), state.hideDone].filter(Boolean).length;
}

// The entries that match the filters, in their order. Every word of the search must occur in the
// title, description, tags or a text of details a template shows (a note's body, a place), in
// any case.
export function filterEntries(entries, state) {
  if (!isFiltered(state)) return entries;
  const terms = state.q.toLocaleLowerCase().split(/\s+/).filter(Boolean);
  const { type, tag, hideDone } = state;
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
// then those of today not done (by time), then the others as the server has them; "newest" the
// server's order (newest first); by due date (soonest first, the overdue ones so at the top;
// entries without a date after them); or by title in the person's language (untitled last).
// Equal ones keep the server's order.
export function sortEntries(entries, sort, context) {
  if (sort === 'newest') return entries;
  if (!sort) {
    const overdue = [];
    const todays = [];
    const rest = [];
    for (const entry of entries) {
      const due = dueOf(entry);
      if (due && isOverdue(entry, context)) overdue.push(entry);
      else if (due && due.day <= context.today && due.last >= context.today && !isDone(entry)) todays.push(entry);
      else rest.push(entry);
    }
    if (overdue.length + todays.length === 0) return entries;
    const byTime = (list) => list.sort((a, b) => dueOf(a).time - dueOf(b).time);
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
