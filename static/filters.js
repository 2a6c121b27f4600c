// The filters: template, tag, search, the list's order and "Hide done", shown as they stand in the
// view's state and turned into changes of it; each view shows those it keeps (views.js), and a
// view that keeps none no filters at all. On a wide screen they stand in a row above the view; on
// a phone they fold into a "Filter" button that shows how many are set. The options of
// the template and tag filters are the entries' own, made again after the frame when entries came
// or went or changed their tags (store.listVersion), so that a first render is not held up.
import { allTags, allTypes, filterCount } from './query.js';
import * as store from './store.js';
import { templateLabel } from './templates.js';
import { viewNamed } from './views.js';

const $ = (id) => document.getElementById(id);
const form = $('filters');
const toggle = $('filter-toggle');
const narrow = matchMedia('(max-width: 40rem)');
// Each filter's control, whose field is hidden in a view that does not keep it.
const CONTROLS = { type: 'filter-type', tag: 'filter-tag', q: 'filter-q', hideDone: 'filter-hide-done', sort: 'filter-sort' };

let optionsVersion = -1;
let optionsQueued = false;
let options = { types: [], tags: [] };
let lastState = null;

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

function fillFilterOptions(state) {
  if (optionsVersion !== store.listVersion && !optionsQueued) {
    optionsQueued = true;
    requestAnimationFrame(() =>
      setTimeout(() => {
        optionsQueued = false;
        optionsVersion = store.listVersion;
        options = { types: allTypes(store.loaded()), tags: allTags(store.loaded()) };
        if (lastState) fillFilterOptions(lastState);
      }),
    );
  }
  fillOptions($('filter-type'), options.types, state.type, 'All templates', templateLabel);
  fillOptions($('filter-tag'), options.tags, state.tag, 'All tags', (tag) => tag);
}

// Shows the state in the filters (the search box only when asked: while the person types it
// holds what they typed).
export function showFilters(state, { values = false } = {}) {
  lastState = state;
  const kept = viewNamed(state.view).filters;
  form.hidden = kept.length === 0;
  toggle.hidden = kept.length === 0;
  for (const [filter, id] of Object.entries(CONTROLS)) $(id).closest('.field, .check').hidden = !kept.includes(filter);
  fillFilterOptions(state);
  if (values) {
    $('filter-q').value = state.q;
    $('filter-hide-done').checked = state.hideDone;
  }
  $('filter-sort').value = state.sort;
  const count = filterCount(state, kept);
  const counter = $('filter-count');
  if (counter.dataset.count !== String(count)) {
    counter.dataset.count = String(count);
    counter.innerHTML = count ? ` <span class="filter-count">${count}</span><span class="visually-hidden"> set</span>` : '';
  }
}

function setOpen(open) {
  toggle.setAttribute('aria-expanded', String(open));
  form.classList.toggle('open', open);
}

// The search box, in sight (the panel opened on a phone) and focused.
export function focusSearch() {
  if (form.hidden) return;
  if (narrow.matches) setOpen(true);
  $('filter-q').focus();
  $('filter-q').select();
}

// `onChange(change, options)` takes what the person set: { type }, { q } (typing: true), ...
export function useFilters(onChange) {
  form.addEventListener('submit', (event) => event.preventDefault());
  $('filter-type').addEventListener('change', (event) => onChange({ type: event.target.value }));
  $('filter-tag').addEventListener('change', (event) => onChange({ tag: event.target.value }));
  $('filter-q').addEventListener('input', (event) => onChange({ q: event.target.value }, { typing: true }));
  $('filter-hide-done').addEventListener('change', (event) => onChange({ hideDone: event.target.checked }));
  $('filter-sort').addEventListener('change', (event) => onChange({ sort: event.target.value }));
  toggle.addEventListener('click', () => setOpen(toggle.getAttribute('aria-expanded') !== 'true'));
  // Escape in the open panel closes it and gives the focus back to its button.
  form.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && narrow.matches && form.classList.contains('open')) {
      setOpen(false);
      toggle.focus();
    }
  });
}
