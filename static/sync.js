// Keeping the page and the server in step: reading the list (and noticing when the server cannot
// be reached, when the page shows the last list the service worker kept, read-only), sending a
// change as field-level edits onto the server's copy with If-Match (re-read and retried once when
// the copy changed meanwhile), deletes, and a refresh of the list in the background after changes.
// Changes of one entry are sent one after the other, in the order they were made. No DOM here.
import { ApiError, createEntry, deleteEntry, entityTag, listEntries, updateEntry } from './api.js';
import { applyEdits } from './edits.js';
import * as store from './store.js';

// Whether the server answered the last read, and when the list shown was sent by it.
export const connection = { online: true, loadedAt: null };
const connectionListeners = new Set();

export function onConnection(listener) {
  connectionListeners.add(listener);
}

function setOnline(online, loadedAt) {
  const was = connection.online;
  connection.online = online;
  if (loadedAt) connection.loadedAt = loadedAt;
  if (was !== online || loadedAt) for (const listener of connectionListeners) listener();
}

// Reads the list. A list that the service worker answered from its cache is taken only while the
// page has none (it opened with the server down); either way the page is then offline.
// A list read while changes were being answered may lack some of them: a background read then
// waits for the next quiet moment, and a read the page must have (`now`, to retry a change) keeps
// the copies confirmed after it was asked for.
let reads = 0;
let changesSent = 0; // changes the server answered so far
const confirmedAt = new Map(); // id -> the count of changes when its copy was confirmed

export async function load({ now = true } = {}) {
  const number = ++reads;
  const sentBefore = changesSent;
  let { entries, fromCache, loadedAt } = await listEntries();
  if (number !== reads && !now) return; // a later read is on its way
  if (fromCache) {
    if (connection.loadedAt === null) {
      store.setList(entries);
      connection.loadedAt = loadedAt;
    }
    setOnline(false);
    return;
  }
  const quiet = changesSent === sentBefore && inFlight === 0;
  if (!quiet) {
    refreshSoon();
    if (!now) return setOnline(true);
    entries = entries.map((entry) => ((confirmedAt.get(entry.id) ?? 0) > sentBefore ? (store.get(entry.id) ?? entry) : entry));
  }
  store.setList(entries);
  setOnline(true, loadedAt);
}

function counted(id) {
  changesSent++;
  if (id !== undefined) confirmedAt.set(id, changesSent);
}

// A read of the list shortly after changes (one for a burst of them), to show what other tabs
// and clients changed meanwhile. Failures are quiet: the next change or read reports them.
let refreshTimer = 0;

export function refreshSoon(delay = 400) {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => load({ now: false }).catch(() => {}), delay);
}

// ---- Changes

const queues = new Map(); // id -> the last change queued for it (settled, never rejected)
const pending = new Map(); // id -> edit lists shown at once but not yet confirmed, in order
let inFlight = 0;

function showPending(id) {
  const base = store.get(id);
  const lists = pending.get(id) ?? [];
  if (!base || lists.length === 0) return store.setOverlay(id, null);
  let entry = base;
  for (const edits of lists) entry = applyEdits(entry, edits).entry;
  store.setOverlay(id, entry);
}

// Sends `edits` of the entry with this id, after any change of it still on its way. With
// `optimistic`, the page shows the change at once (and takes it back if it fails).
// Resolves to { entry, before } (the server's copy after and before the change; the same object
// when nothing needed changing) or { conflicts } when a field the edits change was changed
// elsewhere since (see edits.js); rejects with an ApiError.
export function change(id, edits, { optimistic = false } = {}) {
  if (optimistic) {
    pending.set(id, [...(pending.get(id) ?? []), edits]);
    showPending(id);
  }
  const run = (queues.get(id) ?? Promise.resolve()).then(() => send(id, edits));
  const settled = run.then(
    () => {},
    () => {},
  );
  queues.set(id, settled);
  return run.finally(() => {
    if (queues.get(id) === settled) queues.delete(id);
    if (optimistic) {
      const lists = (pending.get(id) ?? []).filter((list) => list !== edits);
      if (lists.length) pending.set(id, lists);
      else pending.delete(id);
      showPending(id);
    }
  });
}

async function send(id, edits) {
  inFlight++;
  try {
    for (let attempt = 1; ; attempt++) {
      const before = store.get(id);
      if (!before) throw new ApiError('This entry is no longer on the server: it was deleted, perhaps in another tab.', 404);
      const { entry, conflicts } = applyEdits(before, edits);
      if (conflicts.length > 0) return { conflicts };
      if (entry === before) return { entry, before };
      try {
        const updatedAt = await updateEntry(entry, entityTag(before));
        counted(id);
        const saved = { ...entry, updated_at: updatedAt ?? entry.updated_at };
        store.confirm(saved);
        setOnline(true);
        // Without an entity tag in the answer the page does not know the new updated_at.
        refreshSoon(updatedAt ? 400 : 0);
        return { entry: saved, before };
      } catch (error) {
        if (!(error instanceof ApiError)) throw error;
        if (error.status === 404) {
          store.remove(id);
          throw error;
        }
        if (error.status !== 412) throw error;
        if (attempt === 2) {
          throw new ApiError('This entry was changed elsewhere again while it was being saved; try again.', 412);
        }
        // The server's copy changed since the page read it: read it again and apply the same
        // edits onto the new copy.
        await load();
      }
    }
  } finally {
    inFlight--;
  }
}

// Creates an entry and shows it at once, as the server stored it.
export async function create(entry) {
  const stored = await createEntry(entry);
  counted();
  store.insert(stored);
  setOnline(true);
  refreshSoon();
  return stored;
}

// Deletes the entry with this id (every entry with it) if the server still holds the copy the
// page has. When the server's copy changed meanwhile, the entry is not deleted: the page reads
// the list again and the ApiError (412) says so; when it is gone from the server, it was deleted
// elsewhere, and that is no failure. With `keepalive` the request is only sent (the
// page is closing) and the entry taken out of the store at once.
export async function remove(id, { keepalive = false } = {}) {
  const entry = store.get(id);
  if (!entry) return;
  const request = deleteEntry(id, entityTag(entry), { keepalive });
  if (keepalive) {
    request.catch(() => {});
    store.remove(id);
    return;
  }
  try {
    await request;
    counted();
    store.remove(id);
    setOnline(true);
    refreshSoon();
  } catch (error) {
    if (error instanceof ApiError && error.status === 412) {
      await load().catch(() => {});
      // Deleted elsewhere meanwhile (the server refuses a guarded delete of what it no longer
      // has): what was asked for is done.
      if (!store.get(id)) return;
      throw new ApiError('This entry was changed elsewhere in the meantime, so it was not deleted.', 412);
    }
    throw error;
  }
}
