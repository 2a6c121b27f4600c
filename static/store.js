// The entries as the server last listed them, in its order (newest first), and what the page shows
// on top of that: changes still on their way (shown at once), and entries hidden while their
// delete can be undone. Each entry object stands for one copy of an entry: a new list keeps the
// objects whose id and updated_at did not change, so that whatever was derived from them (their
// search text, their rows) is kept too. No DOM here.

let confirmed = []; // the server's copies, in its order
let hasMarkers = false; // whether any of them is a marker of orvanta-sync, which no view shows
let firstById = new Map(); // id -> the first entry with it, as PUT and If-Match take it
let repeats = new WeakMap(); // a second (third, ...) entry with an id -> its row key, "id#2"
const overlays = new Map(); // id -> the copy shown while a change of it is on its way
const hidden = new Set(); // ids hidden while their delete can be undone
let shownList = null; // the list as shown; null when it must be made again
const listeners = new Set();

// The version of what the store shows; views recompute their rows when it moves. listVersion moves
// only when entries came or went or their tags or templates changed (the filters' options).
export let version = 0;
export let listVersion = 0;

function changed({ entries = true } = {}) {
  if (entries) {
    shownList = null;
    listVersion++;
  }
  version++;
  for (const listener of listeners) listener();
}

export function subscribe(listener) {
  listeners.add(listener);
}

// The tag a copy is compared by, as the server's entity tag.
const stamp = (entry) => entry.updated_at ?? entry.created_at;

// orvanta-sync's marker entries (its run counter, one per store and pair of stores): never shown.
const isMarker = (entry) => entry.template_type === 'orvanta-sync';

function index() {
  hasMarkers = confirmed.some(isMarker);
  firstById = new Map();
  repeats = new WeakMap();
  const counts = new Map();
  for (const entry of confirmed) {
    if (!firstById.has(entry.id)) {
      firstById.set(entry.id, entry);
      continue;
    }
    const count = (counts.get(entry.id) ?? 1) + 1;
    counts.set(entry.id, count);
    repeats.set(entry, `${entry.id}#${count}`);
  }
}

// Takes a new list from the server. Entries whose id and updated_at are those of a copy held
// already keep that object (a second entry with the same id is always taken anew). Returns the
// number of entries that are new or changed.
export function setList(list) {
  const previous = confirmed;
  const seen = new Set();
  let fresh = 0;
  confirmed = list.map((entry) => {
    if (seen.has(entry.id)) return entry;
    seen.add(entry.id);
    const known = firstById.get(entry.id);
    if (known && stamp(known) === stamp(entry) && known.created_at === entry.created_at) return known;
    fresh++;
    return entry;
  });
  const same = fresh === 0 && previous.length === confirmed.length && confirmed.every((entry, i) => entry === previous[i]);
  if (same) {
    confirmed = previous;
    return 0;
  }
  index();
  changed();
  return fresh;
}

// The server's copies without orvanta-sync's markers (Export reads the server's own text).
export function loaded() {
  return hasMarkers ? confirmed.filter((entry) => !isMarker(entry)) : confirmed;
}

// The server's copy of the first entry with this id, as the page last read or changed it.
export function get(id) {
  return firstById.get(id) ?? null;
}

// The entry as shown: with a change on its way applied.
export function shown(id) {
  return overlays.get(id) ?? get(id);
}

// One entry shown differently (a change on its way, or confirmed): the list as shown is copied
// with that one item replaced, rather than made again.
function changedOne(id, { options = false } = {}) {
  if (shownList) {
    const at = shownList.findIndex((item) => item.id === id);
    if (at !== -1) {
      shownList = shownList.slice();
      shownList[at] = shown(id);
    }
  }
  if (options) listVersion++;
  changed({ entries: false });
}

// A copy the server confirmed (its answer to a change): it replaces the first entry with its id.
export function confirm(entry) {
  const previous = firstById.get(entry.id);
  const at = confirmed.indexOf(previous);
  if (at === -1) return;
  confirmed = confirmed.slice();
  confirmed[at] = entry;
  firstById.set(entry.id, entry);
  const options = previous.template_type !== entry.template_type || previous.tags.join('\u0000') !== entry.tags.join('\u0000');
  changedOne(entry.id, { options });
}

// A new entry the server stored: at the top, where the list has the newest.
export function insert(entry) {
  confirmed = [entry, ...confirmed];
  index();
  changed();
}

// Removes every entry with this id, as the server's DELETE does.
export function remove(id) {
  confirmed = confirmed.filter((entry) => entry.id !== id);
  overlays.delete(id);
  hidden.delete(id);
  index();
  changed();
}

export function setOverlay(id, entry) {
  if (entry) overlays.set(id, entry);
  else overlays.delete(id);
  changedOne(id);
}

export function hide(id) {
  hidden.add(id);
  changed();
}

export function unhide(id) {
  hidden.delete(id);
  changed();
}

// The entries as shown, in the server's order: changes on their way applied, hidden ones and
// markers left out. With none of them, that is the server's list itself.
export function list() {
  if (shownList) return shownList;
  if (overlays.size === 0 && hidden.size === 0 && !hasMarkers) {
    shownList = confirmed;
  } else {
    shownList = [];
    for (const entry of confirmed) {
      if (hidden.has(entry.id) || isMarker(entry)) continue;
      shownList.push(firstById.get(entry.id) === entry ? (overlays.get(entry.id) ?? entry) : entry);
    }
  }
  return shownList;
}

// A shown entry's row key: its id, and for a second entry with the same id "id#2" and so on.
export function keyOf(entry) {
  return repeats.get(entry) ?? entry.id;
}

// ---- The search index: each copy's searchable text in lower case (its title, description, tags
// and the texts of details a template shows), made once per copy.

const searchTexts = new WeakMap();

export function searchText(entry) {
  let text = searchTexts.get(entry);
  if (text === undefined) {
    // The texts of details a template shows: a note's body, an event's place.
    const details = entry.details !== null && typeof entry.details === 'object' ? entry.details : {};
    const shown = [details.body, details.place].filter((value) => typeof value === 'string');
    text = [entry.title, entry.description, ...entry.tags, ...shown].join('\n').toLocaleLowerCase();
    searchTexts.set(entry, text);
  }
  return text;
}
