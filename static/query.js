// What the person asked to see, kept in the URL (?view=agenda&type=task&tag=home&q=milk&hide_done=1),
// and the filtering of entries by it. The search matches every word against an entry's search
// text (store.searchText), made once per copy of an entry. No DOM here.
import { searchText } from './store.js';
import { TEMPLATES, isDone } from './templates.js';

export const VIEWS = ['list', 'agenda', 'habits'];

export function readView(search) {
  const params = new URLSearchParams(search);
  const view = params.get('view');
  return {
    view: VIEWS.includes(view) ? view : 'list',
    type: params.get('type') ?? '',
    tag: params.get('tag') ?? '',
    q: params.get('q') ?? '',
    hideDone: params.get('hide_done') === '1',
  };
}

export function writeView(state) {
  const params = new URLSearchParams();
  if (state.view !== 'list') params.set('view', state.view);
  if (state.type) params.set('type', state.type);
  if (state.tag) params.set('tag', state.tag);
  if (state.q) params.set('q', state.q);
  if (state.hideDone) params.set('hide_done', '1');
  const text = params.toString();
  return text ? `?${text}` : '';
}

export function isFiltered(state) {
  return Boolean(state.type || state.tag || state.q.trim() || state.hideDone);
}

// The entries that match the filters, in their order. Every word of the search must occur in the
// title, description, tags or a note's body, in any case.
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

export function allTags(entries) {
  const tags = new Set();
  for (const entry of entries) for (const tag of entry.tags) tags.add(tag);
  collator ??= new Intl.Collator(undefined, { sensitivity: 'base' });
  return [...tags].sort(collator.compare);
}

export function allTypes(entries) {
  const types = new Set(Object.keys(TEMPLATES));
  for (const entry of entries) types.add(entry.template_type);
  return [...types];
}
